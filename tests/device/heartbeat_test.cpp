// The heartbeat of a controlling connection against a scripted device: a beat whose answer is
// lost (a flood of datagrams, say) is sent again within the device's heartbeat timeout, and the
// link counts as lost only when no beat was answered within it. The connection's own answer
// timeout and retries are the shortest there are, so that only the heartbeat's retries can
// keep the link.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DeviceInfoAccess.h"
#include "GevConnection.h"
#include "GevChannelRecord.h"
#include "ScriptedGvcpDevice.h"
#include "TestDeadline.h"
#include "gev/Gvcp.h"
#include "ky/ByteOrder.h"
#include "ky/device/KyGevConstants.h"

using ky::gev::Packet;
using Reply = ScriptedGvcpDevice::Reply;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kDeviceIp = 0x7F000001;  // the scripted device's address

// Whether the command reads the control privilege register: a heartbeat.
bool IsHeartbeat(const Packet &command)
{
    ky::gev::CommandHeader header;
    ky::gev::ReadRegCmd read;
    return ky::gev::ParseCommandHeader(command.data(), command.size(), header) == ky::gev::CodecError::Ok &&
           header.command == ky::gev::Command::READREG_CMD &&
           ky::gev::Parse(command.data(), command.size(), read) == ky::gev::CodecError::Ok &&
           read.addresses.size() == 1 && read.addresses[0] == ky::gev::CCP_OFFSET;
}

// The device answers every command but the heartbeats the test chooses to leave unanswered.
class HeartbeatRig
{
public:
    explicit HeartbeatRig(uint32_t heartbeatTimeoutMs)
    {
        uint8_t timeout[4];
        ky::base::StoreBig32(timeout, heartbeatTimeoutMs);
        device.Poke(ky::gev::HEARTBEAT_TIMEOUT_OFFSET, {timeout, timeout + 4});
        device.SetScript([this](size_t, const Packet &command, const Packet &answer) {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!IsHeartbeat(command))
                return std::vector<Reply>{{answer, 0ms}};
            const size_t beat = mBeats.size();
            const bool answered = !mUnanswered(beat);
            mBeats.push_back(answered);
            return answered ? std::vector<Reply>{{answer, 0ms}} : std::vector<Reply>{};
        });
    }

    // Which heartbeats (counted from 0) go unanswered; before Connect.
    void LeaveUnanswered(std::function<bool(size_t beat)> unanswered)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mUnanswered = std::move(unanswered);
    }

    // Opens with time to spare for the device's answers (a loaded machine may hold its thread up
    // well past 50 ms), then lets each command of the link wait 50 ms for its answer, once.
    KyResult Connect()
    {
        ky::device::GvcpClient::Settings settings;
        settings.answerTimeout = std::chrono::milliseconds(kSimAnswerBoundMs);
        settings.attempts = 1;
        settings.port = device.Port();
        connection.SetClientSettings(settings);
        ky::device::GevIdentity identity;
        identity.ip = "127.0.0.1";
        identity.mac = "00:00:00:00:00:00";
        KyDeviceInfoGEV record;
        ky::device::DeviceInfoAccess::Fill(record, identity);
        const KyResult opened = connection.Open(record, KyAccessExclusive, {});
        settings.answerTimeout = 50ms;
        connection.SetClientSettings(settings);
        return opened;
    }

    // How many unacknowledged releases of control (CCP written 0) the device received.
    size_t Releases()
    {
        size_t count = 0;
        for (const Packet &command : device.Received()) {
            ky::gev::WriteRegCmd write;
            if (ky::gev::Parse(command.data(), command.size(), write) == ky::gev::CodecError::Ok &&
                !write.header.AckRequired() && write.writes.size() == 1 &&
                write.writes[0].address == ky::gev::CCP_OFFSET && write.writes[0].value == 0)
                ++count;
        }
        return count;
    }
    // The heartbeats the device received so far: answered or not, in order.
    std::vector<bool> Beats()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBeats;
    }

    template <class Condition>
    bool WaitFor(Condition condition, uint32_t ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(ms));
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

private:
    // Declared first: the device's thread and the connection's use them until they are gone.
    std::mutex mMutex;
    std::function<bool(size_t)> mUnanswered = [](size_t) { return false; };
    std::vector<bool> mBeats;

public:
    std::atomic<int> linkLost{0};
    std::string cause;  // written before linkLost counts
    ScriptedGvcpDevice device;
    ky::device::GevConnection connection{ky::device::GevConnection::Callbacks{[this](const std::string &why) {
                                                                                  cause = why;
                                                                                  ++linkLost;
                                                                              },
                                                                              nullptr}};
};

TEST(Heartbeat, AnswersLostWithinTheTimeoutKeepTheLink)
{
    // Beats every second; five in a row from the second on lose their answer, which the
    // retries cover well inside the device's 3 s.
    HeartbeatRig rig(3000);
    rig.LeaveUnanswered([](size_t beat) { return beat >= 1 && beat <= 5; });
    ASSERT_TRUE(rig.Connect().IsOK());
    // Three beats answered after the unanswered ones: the link held all along.
    ASSERT_TRUE(rig.WaitFor(
        [&] {
            const std::vector<bool> beats = rig.Beats();
            return rig.linkLost > 0 || (beats.size() >= 9 && beats[6] && beats[7] && beats[8]);
        },
        20000));
    EXPECT_EQ(rig.linkLost.load(), 0);
    EXPECT_TRUE(rig.connection.IsConnected());
    rig.connection.Close();
}

TEST(Heartbeat, NoAnswerWithinTheTimeoutLosesTheLinkAfterRetrying)
{
    HeartbeatRig rig(600);
    rig.LeaveUnanswered([](size_t beat) { return beat >= 1; });  // the device goes silent
    ASSERT_TRUE(rig.Connect().IsOK());
    using Routes = ky::device::GevChannelRecord;
    EXPECT_EQ(Routes::Instance().SendResend(kDeviceIp, 0, 1, 1, 1), Routes::Outcome::Sent);
    ASSERT_TRUE(rig.WaitFor([&] { return rig.linkLost > 0; }, 20000)) << "the link was never lost";
    // Streams no longer ask for resends from the socket of a controller that gave up: the device
    // would count them as its heartbeat and keep control for it.
    EXPECT_EQ(Routes::Instance().SendResend(kDeviceIp, 0, 1, 1, 1), Routes::Outcome::NoRoute);
    EXPECT_EQ(rig.linkLost.load(), 1);
    EXPECT_FALSE(rig.connection.IsConnected());
    const std::vector<bool> beats = rig.Beats();
    ASSERT_GE(beats.size(), 2u);
    EXPECT_TRUE(beats[0]);
    // The first unanswered beat was sent again before the link was given up.
    EXPECT_GT(beats.size() - 1, 1u);
    EXPECT_EQ(rig.cause.rfind("The link to the device at 127.0.0.1 was lost at ", 0), 0u) << rig.cause;
    EXPECT_NE(rig.cause.find(": no answer to any command for "), std::string::npos) << rig.cause;
    EXPECT_NE(rig.cause.find("(the device's heartbeat timeout is 600 ms; "), std::string::npos) << rig.cause;
    // The device, perhaps only slow, is told that we let go of control, without waiting; and
    // again as the application closes, when it may be back and idle.
    ASSERT_TRUE(rig.WaitFor([&] { return rig.Releases() == 1; }, 5000)) << "no release after the loss";
    rig.connection.Close();
    ASSERT_TRUE(rig.WaitFor([&] { return rig.Releases() == 2; }, 5000)) << "no release at Close";
    rig.connection.Close();
    EXPECT_EQ(rig.Releases(), 2u) << "released once by Close";
}

TEST(Heartbeat, AnswersToAPendingCommandKeepTheLinkWhileABeatWaitsForIt)
{
    // A command the device keeps pending (announced again every 100 ms) for longer than the
    // heartbeat timeout holds the link, and the beats wait for it; the first beat after it goes
    // unanswered. The device answered all along: the link holds.
    HeartbeatRig rig(600);
    ASSERT_TRUE(rig.Connect().IsOK());
    std::atomic<bool> slowTaken{false}, beatDropped{false};
    std::atomic<int> answeredAfterDrop{0};
    rig.device.SetScript([&](size_t, const Packet &command, const Packet &answer) {
        if (IsHeartbeat(command)) {
            if (slowTaken && !beatDropped.exchange(true))
                return std::vector<Reply>{};
            if (beatDropped)
                ++answeredAfterDrop;
            return std::vector<Reply>{{answer, 0ms}};
        }
        slowTaken = true;  // no beat can come before its answer: it holds the link
        ky::gev::CommandHeader header;
        ky::gev::ParseCommandHeader(command.data(), command.size(), header);
        ky::gev::PendingAck pending;
        pending.header.ackId = header.requestId;
        pending.timeToCompletionMs = 300;
        Packet announce;
        ky::gev::Build(pending, announce);
        std::vector<Reply> replies(15, Reply{announce, 100ms});
        replies.front().delay = 0ms;  // within the link's answer timeout of 50 ms
        replies.push_back({answer, 0ms});
        return replies;
    });
    uint32_t value = 0;
    EXPECT_TRUE(rig.connection.Client().ReadRegister(ky::gev::HEARTBEAT_TIMEOUT_OFFSET, value).IsOK());
    ASSERT_TRUE(rig.WaitFor([&] { return rig.linkLost > 0 || answeredAfterDrop > 0; }, 20000));
    EXPECT_EQ(rig.linkLost.load(), 0) << rig.cause;
    rig.connection.Close();
}

TEST(Heartbeat, ADeviceThatDroppedControlLosesTheLinkAtOnce)
{
    HeartbeatRig rig(3000);
    ASSERT_TRUE(rig.Connect().IsOK());
    ASSERT_TRUE(rig.WaitFor([&] { return !rig.Beats().empty(); }, 20000));
    // The device's heartbeat timer ran out: its privilege register reads back no control.
    rig.device.Poke(ky::gev::CCP_OFFSET, {0, 0, 0, 0});
    ASSERT_TRUE(rig.WaitFor([&] { return rig.linkLost > 0; }, 20000)) << "the link was never lost";
    const size_t beats = rig.Beats().size();
    EXPECT_EQ(rig.linkLost.load(), 1);
    EXPECT_NE(rig.cause.find(": the device no longer grants this application control (it heard nothing "
                             "from it within its heartbeat timeout of 3000 ms, or was restarted)."),
              std::string::npos)
        << rig.cause;
    // No beat after the one that read no control.
    EXPECT_EQ(rig.Beats().size(), beats);
    rig.connection.Close();
}

}  // namespace
