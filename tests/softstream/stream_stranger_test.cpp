// Another process on the camera's host sends GVSP-shaped junk to the stream's port from a port of
// its own, from before the camera's first packet on: the receiver takes the camera's frames whole
// and asks the camera for no block of the junk's, on the packet ring and on the socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GvspJunk.h"
#include "SoftStreamRig.h"
#include "gev/UdpSocket.h"

using namespace ky::soft::test;
using ky::gev::Status;
using Offset = ky::soft::StreamFeatureOffset;

namespace {

// The junk's block ids: far past any block the camera sends in a test.
constexpr uint64_t JUNK_BLOCK_IDS = 0x8000;

// Random GVSP headers (leader, trailer or payload, any packet id) with random bytes after them,
// from 127.0.0.1 at about `perSecond`, from its own thread until stopped (at most `most`).
class CameraHostJunk
{
public:
    CameraHostJunk(uint16_t port, uint32_t perSecond, uint64_t most)
    {
        EXPECT_TRUE(mSocket.Open("127.0.0.1", 0).IsOK());
        mThread = std::thread([this, port, perSecond, most] { Run(port, perSecond, most); });
    }
    ~CameraHostJunk()
    {
        mStop = true;
        mThread.join();
    }
    uint64_t Sent() const { return mSent; }

private:
    void Run(uint16_t port, uint32_t perSecond, uint64_t most)
    {
        std::mt19937 random(53);
        std::vector<uint8_t> packet(1400);
        const uint32_t perMs = std::max<uint32_t>(perSecond / 1000, 1);
        auto next = std::chrono::steady_clock::now();
        while (!mStop && mSent < most) {
            for (uint32_t i = 0; i < perMs; ++i) {
                for (uint8_t &b : packet)
                    b = static_cast<uint8_t>(random());
                const size_t length = GvspJunkHeader(packet, random, JUNK_BLOCK_IDS);
                if (mSocket.SendTo(packet.data(), length, LOOPBACK, port) > 0)
                    ++mSent;
            }
            // Paced, not a wait for an outcome: a starved thread sends less, never a burst.
            next = std::max(next + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        }
    }

    ky::gev::UdpSocket mSocket;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mSent{0};
    std::thread mThread;
};

class CameraHostStranger : public ::testing::TestWithParam<ky::gev::PacketRingUse>
{
};

TEST_P(CameraHostStranger, TakesNoDatagramFromAnotherPortOfTheCamerasAddress)
{
    constexpr size_t FRAMES = 40;
    constexpr uint32_t WIDTH = 640, HEIGHT = 480;
    KyStreamingChannelSourceTestPattern source(WIDTH, HEIGHT, KyPixelMono8, 8, 60.0);
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start(1500, GetParam(), "127.0.0.1"));
    ASSERT_EQ(rig.Write(ky::gev::SCPS0_OFFSET, 1500), Status::SUCCESS);
    const uint32_t payload = rig.Read(Feature(Offset::PayloadSize));
    ASSERT_EQ(payload, WIDTH * HEIGHT);
    ASSERT_NO_FATAL_FAILURE(rig.QueueFrames(8, payload));
    CameraHostJunk junk(rig.Receiver().LocalPort(), 60000, 5000000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (junk.Sent() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(junk.Sent(), 1000u) << "the junk did not start before the camera";
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    size_t whole = 0;
    std::string firstFault;
    for (size_t i = 0; i < FRAMES; ++i) {
        ky::gev::GvspCompletedBlock block;
        ASSERT_TRUE(rig.Receiver().WaitForBlock(block, WAIT_MS).IsOK()) << "frame " << i;
        std::string where;
        const bool complete = block.status == ky::gev::GvspBlockStatus::Complete;
        if (complete && block.blockId < JUNK_BLOCK_IDS && block.payloadSize == payload &&
            MatchesPattern(block.data, WIDTH, HEIGHT, 0, 0, block.blockId - 1, where))
            ++whole;
        else if (firstFault.empty())
            firstFault = "block " + std::to_string(block.blockId) + ": " +
                         ky::gev::GvspBlockStatusName(block.status) + " " + where;
        ASSERT_TRUE(rig.Receiver().QueueBlock(block.data, block.capacity, nullptr).IsOK());
    }
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStop), 1), Status::SUCCESS);
    EXPECT_GE(whole, FRAMES * 95 / 100) << "first fault: " << firstFault;
    EXPECT_LT(rig.HighestResendBlock(), JUNK_BLOCK_IDS) << "a resend was asked for a block of the junk";
    EXPECT_GT(junk.Sent(), 0u);
    // Counted as foreign: what reached the receiver before the camera's port was known (the
    // ring's filter drops the rest), and on the socket all of it.
    EXPECT_GT(rig.Receiver().Counters().packetsForeign, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, CameraHostStranger,
                         ::testing::Values(ky::gev::PacketRingUse::Always, ky::gev::PacketRingUse::Never),
                         [](const ::testing::TestParamInfo<ky::gev::PacketRingUse> &info) {
                             return std::string(info.param == ky::gev::PacketRingUse::Always ? "Ring"
                                                                                             : "Socket");
                         });

}  // namespace
