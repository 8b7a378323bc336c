/*
 * Checks that SAP packets built from SDP descriptions read back unchanged, that the parser refuses
 * malformed or truncated packets without filling a payload, that a written raw video SDP parses
 * back to its fields, and how SessionDirectory keeps, replaces, bounds and removes heard sessions.
 * The two helpers give one fixed stream description and wrap any SDP text in an announcement from
 * origin 10.10.0.2. Tests pass these through BuildSapPacket and ParseSapPacket, or through
 * SessionDirectory::Heard, and compare the results. The directory tests also check that
 * RememberHeard decides what AnnouncedOrigin::Of returns for each destination.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SessionDiscovery.h"
#include "ky/AnnouncedOrigin.h"
#include "rtp/SapPacket.h"
#include "rtp/SdpDescription.h"
#include "rtp/SdpWriter.h"

using ky::rtp::BuildSapPacket;
using ky::rtp::ParseSapPacket;
using ky::rtp::SapMessage;
using ky::rtp::SapParseStatus;

namespace {

using Bytes = std::vector<std::uint8_t>;

ky::rtp::SdpStream Stream(std::uint64_t version = 1)
{
    ky::rtp::SdpStream s;
    s.sessionName = "Soft camera stream channel 0";
    s.originIp = 0x0A0A0002;
    s.sessionId = 77;
    s.version = version;
    s.destinationIp = 0x0A0A0001;
    s.port = 5004;
    s.ssrc = 0x12345678;
    return s;
}

// The hash is computed from the SDP text, so two announcements of the same text carry equal
// hashes. With deletion set, the message withdraws the session that the text describes.
SapMessage Announcement(const std::string &sdp, bool deletion = false)
{
    SapMessage m;
    m.SetOriginIPv4(0x0A0A0002);
    m.messageHash = ky::rtp::SapMessageHash(sdp);
    m.payloadType = ky::rtp::SAP_SDP_TYPE;
    m.payload = sdp;
    m.deletion = deletion;
    return m;
}

}  // namespace

TEST(SapPacket, AnnouncementAndDeletionRoundTrip)
{
    const std::string sdp = ky::rtp::WriteH264Sdp(Stream());
    // Both message kinds take the same build and parse path. The payload type given as
    // SAP_SDP_TYPE must read back as "application/sdp".
    for (bool deletion : {false, true}) {
        const Bytes packet = BuildSapPacket(Announcement(sdp, deletion));
        ASSERT_FALSE(packet.empty());
        SapMessage read;
        ASSERT_EQ(ParseSapPacket(packet.data(), packet.size(), read), SapParseStatus::Ok);
        EXPECT_EQ(read.deletion, deletion);
        EXPECT_EQ(read.OriginIPv4(), 0x0A0A0002u);
        EXPECT_EQ(read.messageHash, ky::rtp::SapMessageHash(sdp));
        EXPECT_EQ(read.payloadType, "application/sdp");
        EXPECT_EQ(read.payload, sdp);
    }
}

TEST(SapPacket, RefusesWhatItCannotReadAndEveryTruncation)
{
    const std::string sdp = ky::rtp::WriteH264Sdp(Stream());
    const Bytes good = BuildSapPacket(Announcement(sdp));
    struct Case
    {
        const char *what;
        Bytes packet;
        SapParseStatus expected;
    };
    // Each case copies the good packet and changes one byte, so the changed field is the only
    // reason for refusal.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes p = good;
        p[at] = value;
        return p;
    };
    // Version 1, IPv4, announcement: 0x20; authentication of 2 words that the packet lacks.
    Bytes noTerminator = {0x20, 0, 0, 1, 10, 10, 0, 2, 'a', 'p', 'p'};
    // Byte 0 holds the SAP flags. Its top three bits are the version, so 0x20 is version 1, while
    // 0x00 and 0x40 are versions 0 and 2. 0x02 is the encryption bit, 0x01 compression, and 0x10
    // an IPv6 origin, which needs 16 address bytes where only 6 are given. Byte 1 is the
    // authentication length, counted in 32-bit words, so 200 asks for 800 bytes.
    const Case cases[] = {
        {"empty", {}, SapParseStatus::TooShort},
        {"version 0", with(0, 0x00), SapParseStatus::BadVersion},
        {"version 2", with(0, 0x40), SapParseStatus::BadVersion},
        {"encrypted", with(0, 0x22), SapParseStatus::Encrypted},
        {"compressed", with(0, 0x21), SapParseStatus::Compressed},
        {"authentication longer than the packet", with(1, 200), SapParseStatus::TooShort},
        {"IPv6 origin cut short", Bytes{0x30, 0, 0, 1, 1, 2, 3, 4, 5, 6}, SapParseStatus::TooShort},
        {"payload type not terminated", noTerminator, SapParseStatus::BadPayloadType},
    };
    for (const Case &c : cases) {
        SapMessage read;
        EXPECT_EQ(ParseSapPacket(c.packet.data(), c.packet.size(), read), c.expected) << c.what;
        // A refusal leaves the payload empty, so a caller never acts on a partly read description.
        EXPECT_TRUE(read.payload.empty()) << c.what;
    }
    // Every cut of a good packet before its payload is refused, never read past its end.
    const std::size_t header = 4 + 4 + std::string("application/sdp").size() + 1;
    // Sizes 0 through 23 are tried. A cut inside the type string leaves it without a terminator,
    // which must be refused rather than read past the end.
    for (std::size_t size = 0; size < header; ++size) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        SapMessage read;
        EXPECT_NE(ParseSapPacket(cut.data(), cut.size(), read), SapParseStatus::Ok) << size;
    }
    // A description without a payload type field is SDP.
    Bytes bare = {0x20, 0, 0, 1, 10, 10, 0, 2};
    // The SDP text begins right after the 8-byte header, with no type string in between.
    bare.insert(bare.end(), sdp.begin(), sdp.end());
    SapMessage read;
    ASSERT_EQ(ParseSapPacket(bare.data(), bare.size(), read), SapParseStatus::Ok);
    EXPECT_EQ(read.payloadType, "application/sdp");
    EXPECT_EQ(read.payload, sdp);
}

// The description is RGB at 8 bits, 160 by 120. The test checks that the numeric destination is
// printed as dotted text, that the clock rate is 90000 and that the colorimetry line is written.
TEST(SapPacket, WrittenRawVideoDescriptionReadsBack)
{
    const ky::rtp::RtpSampling *rgb = ky::rtp::SamplingOfPixelType(KyPixelRGB8);
    ASSERT_NE(rgb, nullptr);
    const std::string sdp = ky::rtp::WriteRawVideoSdp(Stream(), *rgb, 160, 120);
    ky::rtp::SdpVideo video;
    std::string error;
    ASSERT_TRUE(ky::rtp::ParseSdp(sdp.data(), sdp.size(), video, error)) << error;
    EXPECT_EQ(video.sessionName, "Soft camera stream channel 0");
    EXPECT_EQ(video.connectionAddress, "10.10.0.1");
    EXPECT_EQ(video.port, 5004);
    EXPECT_EQ(video.encodingName, "RAW");
    EXPECT_EQ(video.clockRate, 90000u);
    EXPECT_EQ(video.sampling, "RGB");
    EXPECT_EQ(video.width, 160u);
    EXPECT_EQ(video.height, 120u);
    EXPECT_EQ(video.depth, 8u);
    EXPECT_TRUE(video.hasSsrc);
    EXPECT_EQ(video.ssrc, 0x12345678u);
    EXPECT_NE(sdp.find("colorimetry=BT601-5"), std::string::npos);
}

TEST(SessionDirectory, KeepsAnnouncedSessionsUntilTheirDeletion)
{
    const ky::rtp::RtpSampling *rgb = ky::rtp::SamplingOfPixelType(KyPixelRGB8);
    ky::system::SessionDirectory directory;
    const std::vector<std::uint32_t> host = {0x0A0A0001};
    const std::string first = ky::rtp::WriteRawVideoSdp(Stream(1), *rgb, 160, 120);
    // Heard takes the adapter address that received the message and the host's adapter list. A
    // session's local address is taken from these.
    directory.Heard(Announcement(first), 0x0A0A0001, host);
    // A repeat has the same hash and origin, so the directory neither adds nor changes anything.
    directory.Heard(Announcement(first), 0x0A0A0001, host);  // repeated: still one session
    ASSERT_EQ(directory.Sessions().size(), 1u);
    EXPECT_EQ(directory.Sessions()[0].name, "Soft camera stream channel 0");
    EXPECT_EQ(directory.Sessions()[0].address, "10.10.0.1");
    EXPECT_EQ(directory.Sessions()[0].port, 5004);
    EXPECT_EQ(directory.Sessions()[0].localAddress, "10.10.0.1");
    // A new version replaces the session; a multicast stream is received on the adapter that heard it.
    ky::rtp::SdpStream moved = Stream(2);
    // 0xEF010203 is the multicast group 239.1.2.3. The local address stays the adapter that heard
    // the announcement, not the destination.
    moved.destinationIp = 0xEF010203;
    moved.port = 6000;
    const std::string second = ky::rtp::WriteRawVideoSdp(moved, *rgb, 160, 120);
    directory.Heard(Announcement(second), 0x0A0A0001, host);
    ASSERT_EQ(directory.Sessions().size(), 1u);
    EXPECT_EQ(directory.Sessions()[0].address, "239.1.2.3");
    EXPECT_EQ(directory.Sessions()[0].port, 6000);
    EXPECT_EQ(directory.Sessions()[0].localAddress, "10.10.0.1");
    // Not SDP, or no video: skipped.
    SapMessage other = Announcement("v=0\r\ns=audio\r\nm=audio 5000 RTP/AVP 0\r\n");
    directory.Heard(other, 0x0A0A0001, host);
    // The same text under a non-SDP type is skipped too.
    other.payloadType = "text/plain";
    directory.Heard(other, 0x0A0A0001, host);
    EXPECT_EQ(directory.Sessions().size(), 1u);
    // The deletion of any version removes it.
    directory.Heard(Announcement(first, true), 0x0A0A0001, host);
    EXPECT_TRUE(directory.Sessions().empty());
}

// A stranger that announces the camera's destination as a session of its own does not take the
// camera's place: both are listed, in the order heard, and the shared destination is named. Once
// remembered as the last discovery, a stream opened on the shared destination is told no origin to
// prefer; one opened on a destination announced once is told that session's origin.
TEST(SessionDirectory, ListsEverySessionOfOneDestinationAndNamesThem)
{
    const ky::rtp::RtpSampling *rgb = ky::rtp::SamplingOfPixelType(KyPixelRGB8);
    ky::system::SessionDirectory directory;
    const std::vector<std::uint32_t> host = {0x0A0A0001};
    ky::rtp::SdpStream stranger = Stream();
    stranger.sessionName = "not the camera";
    stranger.originIp = 0x0A0A0003;
    SapMessage spoof = Announcement(ky::rtp::WriteRawVideoSdp(stranger, *rgb, 160, 120));
    spoof.SetOriginIPv4(0x0A0A0003);
    directory.Heard(spoof, 0x0A0A0001, host);
    directory.Heard(Announcement(ky::rtp::WriteRawVideoSdp(Stream(), *rgb, 160, 120)), 0x0A0A0001, host);
    // Same origin but session 78 on port 5006, so this is a third session with a destination of
    // its own.
    ky::rtp::SdpStream elsewhere = Stream();
    elsewhere.sessionId = 78;
    elsewhere.port = 5006;
    directory.Heard(Announcement(ky::rtp::WriteRawVideoSdp(elsewhere, *rgb, 160, 120)), 0x0A0A0001, host);
    const std::vector<ky::system::HeardSession> heard = directory.Sessions();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].name, "not the camera");
    EXPECT_EQ(heard[1].name, "Soft camera stream channel 0");
    // One message is returned for each destination announced by more than one session. It names
    // each session with its origin, in the order heard.
    EXPECT_EQ(ky::system::SharedDestinations(heard),
              std::vector<std::string>{"2 sessions are announced for 10.10.0.1:5004 ('not the camera' from "
                                       "10.10.0.3, 'Soft camera stream channel 0' from 10.10.0.2): a stream "
                                       "opened there takes the sender whose packets make frames"});
    // From here, 5004 is shared and gives 0, 5006 gives its single origin, and a port never
    // announced gives 0.
    ky::system::RememberHeard(heard);
    EXPECT_EQ(ky::base::AnnouncedOrigin::Of("10.10.0.1", 5004), 0u);
    EXPECT_EQ(ky::base::AnnouncedOrigin::Of("10.10.0.1", 5006), 0x0A0A0002u);
    EXPECT_EQ(ky::base::AnnouncedOrigin::Of("10.10.0.1", 5008), 0u);
    // Remembering again replaces the earlier set: 5004 now has one origin, and 5006 is forgotten.
    ky::system::RememberHeard({heard[1]});
    EXPECT_EQ(ky::base::AnnouncedOrigin::Of("10.10.0.1", 5004), 0x0A0A0002u);
    EXPECT_EQ(ky::base::AnnouncedOrigin::Of("10.10.0.1", 5006), 0u);
}

TEST(SessionDirectory, KeepsABoundedNumberOfSessions)
{
    using ky::system::SessionDirectory;
    const ky::rtp::RtpSampling *rgb = ky::rtp::SamplingOfPixelType(KyPixelRGB8);
    const std::vector<std::uint32_t> host = {0x0A0A0001};
    auto session = [&](std::uint64_t id) {
        ky::rtp::SdpStream s = Stream();
        s.sessionId = id;
        // Taking the id modulo 60000 keeps the port within 16 bits. Ids below 60000 get distinct
        // ports, so each id is a separate session.
        s.port = static_cast<std::uint16_t>(1000 + id % 60000);
        return ky::rtp::WriteRawVideoSdp(s, *rgb, 160, 120);
    };
    SessionDirectory directory;
    // 500 announcements beyond the cap. Once the directory is full, new sessions are counted as
    // skipped, and earlier ones are not evicted.
    constexpr std::size_t kHeard = SessionDirectory::MAX_SESSIONS + 500;
    for (std::uint64_t id = 0; id < kHeard; ++id)
        directory.Heard(Announcement(session(id)), 0x0A0A0001, host);
    ASSERT_EQ(directory.Count(), SessionDirectory::MAX_SESSIONS);
    EXPECT_EQ(directory.Skipped(), kHeard - SessionDirectory::MAX_SESSIONS);
    std::vector<ky::system::HeardSession> kept = directory.Sessions();
    ASSERT_EQ(kept.size(), SessionDirectory::MAX_SESSIONS);
    EXPECT_EQ(kept.front().port, 1000);  // the first heard, in the order heard
    EXPECT_EQ(kept.back().port, 1000 + SessionDirectory::MAX_SESSIONS - 1);
    EXPECT_EQ(kept.front().originIp, 0x0A0A0002u);  // the origin's address
    // Full: a session kept still changes, and a deletion makes room for one more.
    ky::rtp::SdpStream moved = Stream(2);
    moved.sessionId = 0;
    moved.port = 999;
    // Version 2 of session 0 replaces it in place even though the directory is full.
    directory.Heard(Announcement(ky::rtp::WriteRawVideoSdp(moved, *rgb, 160, 120)), 0x0A0A0001, host);
    EXPECT_EQ(directory.Sessions().front().port, 999);
    // A new session is still refused while the directory is full.
    directory.Heard(Announcement(session(kHeard)), 0x0A0A0001, host);
    EXPECT_EQ(directory.Count(), SessionDirectory::MAX_SESSIONS);
    // Deleting session 7, on port 1007, frees one place. The next new session is appended at the
    // end, and the later sessions move down one index.
    directory.Heard(Announcement(session(7), true), 0x0A0A0001, host);
    directory.Heard(Announcement(session(kHeard)), 0x0A0A0001, host);
    kept = directory.Sessions();
    ASSERT_EQ(kept.size(), SessionDirectory::MAX_SESSIONS);
    EXPECT_EQ(kept.back().port, 1000 + kHeard % 60000);
    EXPECT_EQ(kept[7].port, 1000 + 8);  // the deleted one's place is gone
}
