// A test's wait for an outcome: the condition is polled until it holds; the deadline only bounds
// a hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "TestDeadline.h"

// Polls `condition` until it holds or `deadlineMs` passes; answers whether it held.
template <class Condition>
bool WaitFor(Condition condition, uint32_t deadlineMs = TestDeadlineMs(10000))
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
