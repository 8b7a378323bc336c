// The origin of the session a stream was opened on is its sender whenever it sends, never
// required: its whole frame takes the stream from a stranger heard first or during its pause, no
// stranger takes the stream from it (not even while its frames fail), and a stranger's whole frames
// make the stream while the origin sends nothing. Without an origin, whoever is heard first keeps
// the stream while its frames are whole.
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

    // A frame; a broken one lacks its second line.
    void SendFrame(RtpSenderChoice &choice, RtpSenderChoice::Clock::time_point &now,
                   std::vector<RtpFrame> &ended, bool broken = false)
    {
        mHeader.timestamp += 3000;
        for (std::uint32_t line = 0; line < kHeight; ++line) {
            if (broken && line == 1) {
                ++mHeader.sequence;
                continue;
            }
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

TEST(RtpSenderPreference, TheOriginIsTheSenderWheneverItSendsNobodyIsRefused)
{
    // Who sends, in order: 'o' the origin and 's' the stranger a whole frame each, 'O' a frame of
    // the origin that lost a packet, 'p' a pause as long as the silence that forgets a sender;
    // and whose frames are handed on, in order (a frame that lost a packet in capitals).
    const struct
    {
        const char *name;
        std::uint32_t origin;
        const char *sends;
        const char *handedOn;
    } cases[] = {
        {"the origin after a stranger's whole frames", kOrigin, "ssoso", "ssoo"},
        {"the origin back after its pause, the stranger heard meanwhile", kOrigin, "opssoso", "ossoo"},
        {"the origin's frames fail, a stranger's whole ones do not take it", kOrigin, "oOOOsso", "oOOOo"},
        {"an origin that sends nothing", kOrigin, "sss", "sss"},
        {"the origin first", kOrigin, "osso", "oo"},
        {"no origin: whoever is heard first keeps the stream", 0, "ssos", "sss"},
        {"no origin: after a pause, the one heard meanwhile", 0, "opssos", "osss"},
        {"no origin: three failed frames give way", 0, "oOOOsso", "oOOOss"},
        {"an origin that is neither", 0x0A0A0109, "ssos", "sss"},
    };
    for (const bool unicast : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(unicast ? "unicast, " : "multicast, ") + c.name);
            ky::stream::RtpPayloadConfig payload;
            ASSERT_TRUE(ky::stream::MakeRawVideoConfig(kWidth, kHeight, KyPixelRGB8, 0, payload).IsOK());
            payload.payloadType = 96;
            ky::stream::RtpSenderRule rule;
            rule.bySource = unicast;
            rule.preferIp = c.origin;
            RtpSenderChoice choice(rule, payload);
            RtpSenderChoice::Clock::time_point now = RtpSenderChoice::Clock::now();
            Source origin(kOrigin, 0x11111111, 'o');
            Source stranger(kStranger, 0x22222222, 's');
            std::vector<RtpFrame> ended;
            for (const char *what = c.sends; *what != '\0'; ++what) {
                if (*what == 'p')
                    now += RtpSenderChoice::SILENCE_MS;
                else
                    ASSERT_NO_FATAL_FAILURE(
                        (*what == 's' ? stranger : origin).SendFrame(choice, now, ended, *what == 'O'));
            }
            std::string handedOn;
            for (const RtpFrame &frame : ended) {
                ASSERT_EQ(frame.data.size(), std::size_t(kWidth) * 3 * kHeight);
                const char mark = static_cast<char>(frame.data[0]);
                handedOn += frame.complete ? mark : static_cast<char>(mark - 'a' + 'A');
            }
            EXPECT_EQ(handedOn, c.handedOn);
        }
    }
}

}  // namespace
