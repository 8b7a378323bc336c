// What a stranger's packets cost the receive thread's sender choice: a source whose packets make
// no frames (a new timestamp each packet, or frames that end short) never gets a frame's memory,
// however large the frames, so that a flood of junk cannot starve the receiver; the camera's
// whole frames are still taken. Every allocation of this program is counted to see it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "CountingAllocator.h"
#include "RtpTestPackets.h"
#include "rtp/RtpPayloadConfig.h"
#include "rtp/RtpSenderChoice.h"

namespace {

using counting_allocator::gLargest;
using ky::stream::RtpFrame;
using ky::stream::RtpPacket;
using ky::stream::RtpPacketSource;
using ky::stream::RtpSenderChoice;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;  // RGB8: 6 MiB a frame
constexpr std::uint32_t kStride = kWidth * 3;

// A packet of one line segment (line, offset 0, `bytes` bytes) in an RTP packet.
std::vector<std::uint8_t> LinePacket(const rtp_test::Header &header, std::uint32_t line, std::uint32_t bytes)
{
    std::vector<std::uint8_t> payload;
    rtp_test::PutU16(payload, 0);  // extended sequence number
    rtp_test::PutU16(payload, bytes);
    rtp_test::PutU16(payload, line);
    rtp_test::PutU16(payload, 0);
    payload.resize(payload.size() + bytes, static_cast<std::uint8_t>(line));
    return rtp_test::Packet(header, payload);
}

struct Choice
{
    ky::stream::RtpPayloadConfig payload;
    std::unique_ptr<RtpSenderChoice> choice;
    std::vector<RtpFrame> ended;
    RtpSenderChoice::Clock::time_point now = RtpSenderChoice::Clock::now();

    explicit Choice(std::uint32_t width = kWidth, std::uint32_t height = kHeight)
    {
        EXPECT_TRUE(ky::stream::MakeRawVideoConfig(width, height, KyPixelRGB8, 0, payload).IsOK());
        payload.payloadType = 96;
        ky::stream::RtpSenderRule rule;
        rule.bySource = true;
        choice = std::make_unique<RtpSenderChoice>(rule, payload);
    }
    void Take(const std::vector<std::uint8_t> &bytes, std::uint32_t ip)
    {
        RtpPacket packet;
        ASSERT_EQ(ky::stream::ParseRtpPacket(bytes.data(), bytes.size(), packet),
                  ky::stream::RtpParseStatus::Ok);
        RtpPacketSource source;
        source.known = true;
        source.ip = ip;
        source.port = 5004;
        now += std::chrono::microseconds(50);
        choice->Take(packet, source, now, ended);
    }
};

TEST(RtpSenderChoiceCost, AStrangersJunkNeverCostsAFramesMemory)
{
    const struct
    {
        const char *name;
        bool newTimestampEachPacket;  // else frames of three packets that end short
    } cases[] = {{"a new timestamp each packet", true}, {"frames that end short", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Choice choice;
        gLargest = 0;
        rtp_test::Header header;
        header.ssrc = 0;
        for (std::uint32_t i = 0; i < 300; ++i) {
            header.sequence = static_cast<std::uint16_t>(i);
            header.timestamp = c.newTimestampEachPacket ? i * 7919 : i / 3 * 3000;
            header.marker = !c.newTimestampEachPacket && i % 3 == 2;
            choice.Take(LinePacket(header, (i * 37) % kHeight, 1200), 0x0A0A0103);
        }
        EXPECT_TRUE(choice.ended.empty());
        EXPECT_LT(gLargest.load(), std::size_t(2 * RtpSenderChoice::MAX_HELD_BYTES));
        EXPECT_EQ(choice.choice->TakeCounts().foreign, 297u + (c.newTimestampEachPacket ? 2u : 3u));

        // The camera's whole frame is still the first frame taken.
        rtp_test::Header camera;
        camera.timestamp = 90000;
        for (std::uint32_t line = 0; line < kHeight; ++line) {
            camera.sequence = static_cast<std::uint16_t>(1000 + line);
            camera.marker = line + 1 == kHeight;
            choice.Take(LinePacket(camera, line, kStride), 0x0A0A0102);
        }
        ASSERT_EQ(choice.ended.size(), 1u);
        EXPECT_TRUE(choice.ended[0].complete);
        EXPECT_EQ(choice.ended[0].data.size(), std::size_t(kStride) * kHeight);
        EXPECT_EQ(choice.ended[0].data[kStride * 5], 5);
    }
}

// A paced sender (a line every so often) amid a flood of junk of another SSRC each packet: the
// junk between two of its packets outnumbers the sources remembered, yet the sender is heard by
// its second frame and every frame after is taken whole.
TEST(RtpSenderChoiceCost, APacedSenderAmidJunkOfAnSsrcPerPacketIsHeard)
{
    constexpr std::uint32_t kLines = 8, kLineBytes = 16 * 3, kFrames = 6;
    const std::uint32_t junkPerGap = 4 * RtpSenderChoice::MAX_SOURCES;
    Choice choice(16, kLines);
    std::mt19937 random(7);
    rtp_test::Header camera;
    camera.ssrc = 0x1234;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        camera.timestamp = frame * 3000;
        for (std::uint32_t line = 0; line < kLines; ++line) {
            for (std::uint32_t i = 0; i < junkPerGap; ++i) {
                rtp_test::Header junk;
                junk.ssrc = static_cast<std::uint32_t>(random()) | 1u;
                junk.sequence = static_cast<std::uint16_t>(random());
                junk.timestamp = static_cast<std::uint32_t>(random());
                junk.marker = random() % 3 == 0;
                choice.Take(LinePacket(junk, random() % kLines, kLineBytes), 0x0A0A0103);
            }
            camera.marker = line + 1 == kLines;
            choice.Take(LinePacket(camera, line, kLineBytes), 0x0A0A0102);
            ++camera.sequence;
        }
    }
    // The first frame may be lost while the sender is not yet known; none after it.
    ASSERT_GE(choice.ended.size(), kFrames - 1);
    for (const RtpFrame &frame : choice.ended) {
        EXPECT_TRUE(frame.complete);
        EXPECT_EQ(frame.data.size(), std::size_t(kLineBytes) * kLines);
        EXPECT_EQ(frame.data[kLineBytes * 5], 5);
    }
    EXPECT_EQ(choice.ended.back().timestamp, (kFrames - 1) * 3000);
}

}  // namespace
