// Keeps the soft device's warnings ("softdevice" category) while it lives, the category's level
// raised to Warning meanwhile, for tests that check what the device said (its flood separation,
// why it closed a connection).
#pragma once

#include <algorithm>
#include <mutex>
#include <string>

#include "CategoryLogSink.h"
#include "ky/base/KyLogCategories.h"
#include "ky/base/KyLogDispatcher.h"

struct SoftDeviceLogRecords : CategoryLogSink
{
    KyLogger &category = *KyLogCategories::Find("softdevice");
    const int32_t level = category.GetLogPriority();
    bool added = false;

    SoftDeviceLogRecords()
    {
        category.SetLogPriority(KyLogLevelWarning);
        added = KyLogDispatcher::AddSink(this).IsOK();
    }
    ~SoftDeviceLogRecords() override
    {
        (void)KyLogDispatcher::RemoveSink(this);
        category.SetLogPriority(level);
    }
    // The records so far that hold `text`.
    size_t Count(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(m);
        return static_cast<size_t>(
            std::count_if(records.begin(), records.end(),
                          [&](const std::string &record) { return record.find(text) != std::string::npos; }));
    }
};
