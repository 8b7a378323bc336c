// The block ids of the PACKETRESEND commands of the process while it lives, from the GVCP traffic
// that the "control" log category shows at Debug (the host's commands and the soft device's, the
// category's level raised meanwhile): which blocks the streams asked to have resent, whichever
// socket the requests left from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "gev/Gvcp.h"
#include "ky/base/KyLogCategories.h"
#include "ky/base/KyLogDispatcher.h"
#include "ky/base/KyLogSink.h"
#include "ky/base/KyLogger.h"

class ResendRequestLog : public KyLogSink
{
public:
    ResendRequestLog()
    {
        mCategory.SetLogPriority(KyLogLevelDebug);
        mAdded = KyLogDispatcher::AddSink(this).IsOK();
    }
    ~ResendRequestLog() override
    {
        (void)KyLogDispatcher::RemoveSink(this);
        mCategory.SetLogPriority(mLevel);
    }
    bool Listening() const { return mAdded; }

    void Log(KyLogLevelEnum, const char *category, uint32_t, const char *, const char *,
             const char *message) override
    {
        if (std::strcmp(category, "control") != 0 || std::strstr(message, "PACKETRESEND_CMD") == nullptr)
            return;
        // The dump's bytes follow the '|', in hex.
        const char *hex = std::strchr(message, '|');
        std::vector<uint8_t> bytes;
        for (const char *at = hex ? hex + 1 : nullptr; at != nullptr;) {
            char *end = nullptr;
            const unsigned long value = std::strtoul(at, &end, 16);
            if (end == at)
                break;
            bytes.push_back(static_cast<uint8_t>(value));
            at = end;
        }
        ky::gev::PacketResendCmd command;
        if (ky::gev::Parse(bytes.data(), bytes.size(), command) != ky::gev::CodecError::Ok)
            return;
        std::lock_guard<std::mutex> lock(mMutex);
        mHighest = std::max(mHighest, command.blockId);
        ++mCount;
    }
    // The highest block id asked for (0: none), and how many requests were seen.
    uint64_t HighestBlock()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHighest;
    }
    uint64_t Count()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }

private:
    KyLogger &mCategory = *KyLogCategories::Find("control");
    const int32_t mLevel = mCategory.GetLogPriority();
    bool mAdded = false;
    std::mutex mMutex;
    uint64_t mHighest = 0;
    uint64_t mCount = 0;
};
