// Disconnect while six threads poll the device in a tight loop: the pollers' calls, in flight,
// waiting for the link or new, end at once with KY_NOT_CONNECTED, and Disconnect waits for none of
// them. Of a camera that went away (a soft device stopped under the pollers) Disconnect takes one
// command's time-outs: its first farewell goes unanswered, and what follows goes unacknowledged.
// Of a live camera it releases control, acknowledged. Against a soft device on the loopback
// adapter, in the test's private network namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "TestDeadline.h"
#include "WaitFor.h"
#include "ky/device/KyDevice.h"
#include "ky/device/KyGevConstants.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/virtualdevice/IKyRegister.h"
#include "ky/virtualdevice/IKyRegisterMap.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kAnswerTimeoutMs = 500;
constexpr int64_t kRetries = 1;  // two sends a command
// What one command costs when the device does not answer: each send's answer timeout.
constexpr auto kCommandTimeouts = std::chrono::milliseconds(kAnswerTimeoutMs * (kRetries + 1));
// What a busy machine may add to an outcome that waits for nothing. A wait behind a poller's
// call to the gone camera costs a whole command's time-outs, so this stays below them.
constexpr auto kBusyMargin = std::chrono::milliseconds(TestDeadlineMs(800));
constexpr size_t kPollers = 6;

int64_t Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// A thread that reads a register of the device in a tight loop until the device is no longer
// connected, as a status display does.
class Poller
{
public:
    explicit Poller(KyDevice &device) : mThread([this, &device] { Run(device); }) { }
    ~Poller() { Join(); }
    void Join()
    {
        if (mThread.joinable())
            mThread.join();
    }

    std::atomic<bool> started{false};
    KyResult last;            // after Join
    Clock::time_point ended;  // after Join

private:
    void Run(KyDevice &device)
    {
        uint8_t bytes[4];
        started = true;
        do {
            last = device.ReadMemory(ky::gev::CCP_OFFSET, bytes, sizeof bytes);
        } while (last.GetCode() != KY_NOT_CONNECTED);
        ended = Clock::now();
    }

    std::thread mThread;
};

struct Case
{
    const char *name;
    bool cameraGone;
};

class DisconnectWhilePolled : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.Start("00:00:00:00:00:00").IsOK());
        KyResult result;
        device = KyDevice::CreateAndConnect(KyString("127.0.0.1"), &result);
        ASSERT_NE(device, nullptr) << result.GetDescription().GetAscii();
        KyGenParameterArray &link = *device->GetCommunicationParameters();
        ASSERT_TRUE(link.SetIntegerValue("AnswerTimeout", kAnswerTimeoutMs).IsOK());
        ASSERT_TRUE(link.SetIntegerValue("CommandRetryCount", kRetries).IsOK());
        // The heartbeat does not find the link lost while the test runs: Disconnect ends it.
        ASSERT_TRUE(link.SetIntegerValue("HeartbeatTimeout", 60000).IsOK());
    }
    void TearDown() override { KyDevice::Free(device); }

    uint32_t CameraRegister(uint32_t address)
    {
        uint32_t value = 0xDEADBEEF;
        IKyRegister *reg = camera.GetRegisterMap()->GetRegisterByAddress(address);
        EXPECT_NE(reg, nullptr);
        if (reg) {
            EXPECT_TRUE(reg->ReadInt(value).IsOK());
        }
        return value;
    }

    KySoftDeviceGEV camera;
    KyDevice *device = nullptr;
};

TEST_P(DisconnectWhilePolled, WaitsForNoPollerAndEndsTheirCalls)
{
    if (GetParam().cameraGone) {
        ASSERT_TRUE(camera.Stop().IsOK());
    }
    std::vector<std::unique_ptr<Poller>> pollers;
    for (size_t i = 0; i < kPollers; ++i)
        pollers.push_back(std::make_unique<Poller>(*device));
    ASSERT_TRUE(WaitFor([&] {
        for (const auto &poller : pollers)
            if (!poller->started)
                return false;
        return true;
    }));
    // Each poller is in a read by now, or about to be: one in flight, the others waiting for it.

    const Clock::time_point begin = Clock::now();
    const KyResult disconnected = device->Disconnect();
    const Clock::duration took = Clock::now() - begin;
    for (const auto &poller : pollers)
        poller->Join();

    EXPECT_TRUE(disconnected.IsOK()) << disconnected.GetDescription().GetAscii();
    // A farewell to a gone camera costs one command's time-outs; to a live one, its answers.
    const auto bound = (GetParam().cameraGone ? kCommandTimeouts : 0ms) + kBusyMargin;
    EXPECT_LE(Ms(took), bound.count()) << "Disconnect took longer than one command's time-outs";
    for (size_t i = 0; i < pollers.size(); ++i) {
        EXPECT_EQ(pollers[i]->last.GetCode(), KY_NOT_CONNECTED) << "poller " << i;
        // Its call in flight or waiting for the link ended as Disconnect began, not at its time-out.
        EXPECT_LE(Ms(pollers[i]->ended - begin), kBusyMargin.count()) << "poller " << i << " ended late";
    }
    if (!GetParam().cameraGone) {
        EXPECT_EQ(CameraRegister(ky::gev::CCP_OFFSET), 0u) << "control was not released";
    }
}

INSTANTIATE_TEST_SUITE_P(Camera, DisconnectWhilePolled,
                         ::testing::Values(Case{"Gone", true}, Case{"Live", false}),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace
