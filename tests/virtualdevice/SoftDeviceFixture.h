// A soft device on the loopback adapter with a few custom registers and recording sinks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ky/virtualdevice/IKyRegisterFactory.h"
#include "ky/virtualdevice/IKyRegisterEventSink.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

// Each custom address is added in RecordingDeviceSink::OnCreateCustomRegisters. The 4-byte
// registers leave gaps between them: TEST_WRITE_ONLY ends at 0x1000C and TEST_ARRAY starts at
// 0x10010. The memory-range tests depend on these gaps.
constexpr uint32_t TEST_VALUE = 0x10000;       // RW, counted
constexpr uint32_t TEST_READ_ONLY = 0x10004;   // RO
constexpr uint32_t TEST_WRITE_ONLY = 0x10008;  // WO
// The array covers 0x10010 through 0x1004F, so TEST_ARRAY + 56 with 8 bytes ends exactly at its
// last byte, while TEST_ARRAY + 60 with 8 bytes runs 4 bytes past it.
constexpr uint32_t TEST_ARRAY = 0x10010;       // RW, 64 bytes, counted
constexpr uint32_t TEST_SLOW = 0x10100;        // RW, PreWrite takes SLOW_WRITE_MS
constexpr uint32_t TEST_GUARDED = 0x10200;     // RW, PreWrite refuses values above 100
constexpr uint32_t TEST_SLOW_READ = 0x10300;   // RO, PreRead takes SLOW_WRITE_MS
// Both slow sinks sleep this long. It gives a retry sent 100 ms after the command time to arrive
// while the hook is still blocking. It also makes each slow read in the heartbeat test outlast a
// 500 ms timeout.
constexpr int SLOW_WRITE_MS = 800;

// One instance serves both TestValue and TestArray, so its counters add up accesses to both. The
// counters are atomic because the hooks can run on the device's serving thread while the test
// thread reads them.
struct CountingSink : IKyRegisterEventSink
{
    std::atomic<int> preReads{0}, postReads{0}, preWrites{0}, postWrites{0};
    KyResult PreRead(IKyRegister *) override
    {
        ++preReads;
        return KyResult(KY_OK);
    }
    void PostRead(IKyRegister *) override { ++postReads; }
    KyResult PreWrite(IKyRegister *) override
    {
        ++preWrites;
        return KyResult(KY_OK);
    }
    void PostWrite(IKyRegister *) override { ++postWrites; }
};

struct SlowSink : IKyRegisterEventSink
{
    std::atomic<int> writes{0};
    // The counter is raised before the sleep, so it shows a started write. A retry that ran the
    // write again would raise it to 2.
    KyResult PreWrite(IKyRegister *) override
    {
        ++writes;
        std::this_thread::sleep_for(std::chrono::milliseconds(SLOW_WRITE_MS));
        return KyResult(KY_OK);
    }
};

struct SlowReadSink : IKyRegisterEventSink
{
    std::atomic<int> reads{0};
    // Tests poll this counter to learn that the device is inside a slow command before they send
    // further packets.
    KyResult PreRead(IKyRegister *) override
    {
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(SLOW_WRITE_MS));
        return KyResult(KY_OK);
    }
};

struct GuardSink : IKyRegisterEventSink
{
    // The value read here is the one being written, not the former one. A refusal returns
    // KY_INVALID_PARAMETER, and StatusCodesForRefusedAccesses shows that the register then keeps
    // its earlier value.
    KyResult PreWrite(IKyRegister *reg) override
    {
        uint32_t value = 0;
        EXPECT_TRUE(reg->ReadInt(value).IsOK());  // the new value is already there
        return value > 100 ? KyResult(KY_INVALID_PARAMETER, "above 100") : KyResult(KY_OK);
    }
};

// The device-level sink builds the custom registers when the device starts and counts session,
// control-channel and network-reset events for the tests to assert on.
struct RecordingDeviceSink : IKySoftDeviceGEVEventSink
{
    // These register sinks are only pointed to, not owned. SetUp fills them in before Start
    // because OnCreateCustomRegisters hands them to the factory.
    CountingSink *counting = nullptr;
    SlowSink *slow = nullptr;
    SlowReadSink *slowRead = nullptr;
    GuardSink *guard = nullptr;
    std::atomic<int> connects{0}, disconnects{0}, channelStarts{0}, channelStops{0}, networkResets{0};
    std::atomic<int> lastAccess{0};
    // Every AddRegister or AddByteArray result is combined here, and SetUp asserts on it once
    // after Start.
    KyResult factoryResult;

    void OnCreateCustomRegisters(IKySoftDeviceGEV *, IKyRegisterFactory *factory) override
    {
        factoryResult = factory->AddRegister("TestValue", TEST_VALUE, 4, KyGenAccessModeReadWrite, counting);
        // TestReadOnly and TestWriteOnly get no register sink, so accesses to them never reach any
        // counter.
        factoryResult |= factory->AddRegister("TestReadOnly", TEST_READ_ONLY, 4, KyGenAccessModeReadOnly);
        factoryResult |= factory->AddRegister("TestWriteOnly", TEST_WRITE_ONLY, 4, KyGenAccessModeWriteOnly);
        factoryResult |=
            factory->AddByteArray("TestArray", TEST_ARRAY, 64, KyGenAccessModeReadWrite, counting);
        factoryResult |= factory->AddRegister("TestSlow", TEST_SLOW, 4, KyGenAccessModeReadWrite, slow);
        factoryResult |=
            factory->AddRegister("TestGuarded", TEST_GUARDED, 4, KyGenAccessModeReadWrite, guard);
        factoryResult |=
            factory->AddRegister("TestSlowRead", TEST_SLOW_READ, 4, KyGenAccessModeReadOnly, slowRead);
    }
    void OnApplicationConnect(IKySoftDeviceGEV *, const KyString &, uint16_t, KyAccessType access) override
    {
        // The access type is stored as an int in an atomic so the test thread can compare it with
        // KyAccessControl.
        lastAccess = access;
        ++connects;
    }
    void OnApplicationDisconnect(IKySoftDeviceGEV *) override { ++disconnects; }
    void OnControlChannelStart(IKySoftDeviceGEV *, const KyString &, const KyString &, const KyString &,
                               const KyString &, uint16_t) override
    {
        ++channelStarts;
    }
    void OnControlChannelStop(IKySoftDeviceGEV *) override { ++channelStops; }
    void OnDeviceResetNetwork(IKySoftDeviceGEV *) override { ++networkResets; }
};

class SoftDeviceTest : public ::testing::Test
{
protected:
    // The order matters: the sink pointers and the device sink must be in place before Start,
    // because the custom registers are created during Start.
    void SetUp() override
    {
        sink.counting = &counting;
        sink.slow = &slow;
        sink.slowRead = &slowRead;
        sink.guard = &guard;
        ASSERT_TRUE(device.RegisterEventSink(&sink).IsOK());
        const KyResult started = device.Start("00:00:00:00:00:00");
        ASSERT_TRUE(started.IsOK()) << started.GetDescription().GetAscii();
        // Checked after Start because that is when OnCreateCustomRegisters has run and filled
        // factoryResult.
        ASSERT_TRUE(sink.factoryResult.IsOK()) << sink.factoryResult.GetDescription().GetAscii();
    }

    // Waits (bounded) until the condition holds.
    template <typename F>
    static bool WaitFor(F condition, int timeoutMs = 5000)
    {
        // The condition is polled every 10 ms. Once the deadline has passed, the next failed check
        // returns false without trying again, so the wait lasts at most about timeoutMs plus one
        // poll.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The sinks are declared before the device, so the device is destroyed first, while the sinks
    // it points to still exist.
    CountingSink counting;
    SlowSink slow;
    SlowReadSink slowRead;
    GuardSink guard;
    RecordingDeviceSink sink;
    KySoftDeviceGEV device;
};
