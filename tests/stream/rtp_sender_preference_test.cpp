// The origin of a lone announced session is preferred, never required, and never takes a stream
// that works: a stranger's whole frames make the stream when the origin sends nothing, and
// whoever is heard first keeps the stream while its frames are whole, the origin included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RtpTestPackets.h"
#include "rtp/RtpPayloadConfig.h"
#include "rtp/RtpSenderChoice.h"

namespace {

using ky::stream::RtpFrame;
using ky::stream::RtpPacket;
using ky::stream::RtpPacketSource;
using ky::stream::RtpSenderChoice;

constexpr std::uint32_t kWidth = 16, kHeight = 4;  // RGB8, a line a packet
constexpr std::uint32_t kOrigin = 0x0A0A0102;
constexpr std::uint32_t kStranger = 0x0A0A0103;

// Whole frames of one source, a line a packet, every byte the frame's mark.
class Source
{
public:
    Source(std::uint32_t ip, std::uint32_t ssrc, std::uint8_t mark) : mIp(ip), mMark(mark)
    {
        mHeader.ssrc = ssrc;
    }

    void SendFrame(RtpSenderChoice &choice, RtpSenderChoice::Clock::time_point &now,
                   std::vector<RtpFrame> &ended)
    {
        mHeader.timestamp += 3000;
        for (std::uint32_t line = 0; line < kHeight; ++line) {
            std::vector<std::uint8_t> payload;
            rtp_test::PutU16(payload, 0);  // extended sequence number
            rtp_test::PutU16(payload, kWidth * 3);
            rtp_test::PutU16(payload, line);
            rtp_test::PutU16(payload, 0);
            payload.resize(payload.size() + kWidth * 3, mMark);
            mHeader.marker = line + 1 == kHeight;
            const std::vector<std::uint8_t> bytes = rtp_test::Packet(mHeader, payload);
            ++mHeader.sequence;
            RtpPacket packet;
            ASSERT_EQ(ky::stream::ParseRtpPacket(bytes.data(), bytes.size(), packet),
                      ky::stream::RtpParseStatus::Ok);
            RtpPacketSource source;
            source.known = true;
            source.ip = mIp;
            source.port = 5004;
            now += std::chrono::microseconds(100);
            choice.Take(packet, source, now, ended);
        }
    }

private:
    rtp_test::Header mHeader;
    std::uint32_t mIp;
    std::uint8_t mMark;
};

TEST(RtpSenderPreference, WhoeverIsHeardFirstKeepsTheStreamNobodyIsRefused)
{
    // Who sends, in order (a whole frame each): 'o' the origin, 's' the stranger; and whose
    // frames are handed on, in order.
    const struct
    {
        const char *name;
        std::uint32_t preferred;
        const char *sends;
        const char *handedOn;
    } cases[] = {
        {"the origin after a stranger's whole frames", kOrigin, "ssoso", "sss"},
        {"an origin that sends nothing", kOrigin, "sss", "sss"},
        {"the origin first", kOrigin, "osso", "oo"},
        {"no origin known", 0, "ssos", "sss"},
        {"an origin that is neither", 0x0A0A0109, "ssos", "sss"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ky::stream::RtpPayloadConfig payload;
        ASSERT_TRUE(ky::stream::MakeRawVideoConfig(kWidth, kHeight, KyPixelRGB8, 0, payload).IsOK());
        payload.payloadType = 96;
        ky::stream::RtpSenderRule rule;
        rule.bySource = true;
        rule.preferIp = c.preferred;
        RtpSenderChoice choice(rule, payload);
        RtpSenderChoice::Clock::time_point now = RtpSenderChoice::Clock::now();
        Source origin(kOrigin, 0x11111111, 'o');
        Source stranger(kStranger, 0x22222222, 's');
        std::vector<RtpFrame> ended;
        for (const char *who = c.sends; *who != '\0'; ++who)
            ASSERT_NO_FATAL_FAILURE((*who == 'o' ? origin : stranger).SendFrame(choice, now, ended));
        std::string handedOn;
        for (const RtpFrame &frame : ended) {
            EXPECT_TRUE(frame.complete);
            ASSERT_EQ(frame.data.size(), std::size_t(kWidth) * 3 * kHeight);
            handedOn += static_cast<char>(frame.data[0]);
        }
        EXPECT_EQ(handedOn, c.handedOn);
    }
}

}  // namespace
