// The packet ring path of the GVSP receiver: datagrams it parses or refuses, datagrams that
// arrive in fragments (which only the UDP socket sees whole), the fall-back to the socket where
// the process may not open packet sockets, where the receiver chooses the ring and how large,
// and the kernel's counters of a ring that overflows.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <arpa/inet.h>
#include <future>
#include <linux/capability.h>
#include <mutex>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "GvspLoop.h"
#include "NetCounters.h"
#include "gvsp/GvspPacketRing.h"
#include "ky/ByteOrder.h"

using namespace ky::gev;
using namespace ky::gev::test;

namespace {

void Put16(uint8_t *p, size_t value) { ky::base::StoreBig16(p, static_cast<uint16_t>(value)); }

// An IPv4/UDP datagram (header of headerWords 32-bit words, options of NOPs) from
// source:sourcePort to destination:destinationPort (host order) around payload, with its UDP
// checksum computed.
std::vector<uint8_t> Datagram(const std::vector<uint8_t> &payload, size_t headerWords, uint32_t source,
                              uint32_t destination, uint16_t sourcePort, uint16_t destinationPort)
{
    const size_t header = headerWords * 4;
    const size_t payloadSize = payload.size();
    std::vector<uint8_t> d(header + 8 + payloadSize, 0);
    d[0] = static_cast<uint8_t>(0x40 | headerWords);
    Put16(&d[2], d.size());
    d[8] = 64;
    d[9] = 17;
    ky::base::StoreBig32(&d[12], source);
    ky::base::StoreBig32(&d[16], destination);
    std::memset(&d[20], 1, header - 20);  // options: no operation
    uint8_t *udp = &d[header];
    Put16(udp, sourcePort);
    Put16(udp + 2, destinationPort);
    Put16(udp + 4, 8 + payloadSize);
    if (payloadSize > 0)
        std::memcpy(udp + 8, payload.data(), payloadSize);
    uint64_t sum = 17 + 8 + payloadSize;
    for (size_t i = 12; i < 20; i += 2)
        sum += ky::base::LoadBig16(&d[i]);
    for (size_t i = 0; i < 8 + payloadSize; i += 2)
        sum += i + 1 < 8 + payloadSize ? ky::base::LoadBig16(udp + i) : uint32_t(udp[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    Put16(udp + 6, ~sum & 0xFFFF);
    return d;
}

// From 10.0.0.2:20202 to 10.0.0.1:40404, a payload of payloadSize bytes of a pattern.
std::vector<uint8_t> Datagram(size_t payloadSize, size_t headerWords = 5)
{
    std::vector<uint8_t> payload(payloadSize);
    for (size_t i = 0; i < payloadSize; ++i)
        payload[i] = static_cast<uint8_t>(i * 13 + 1);
    return Datagram(payload, headerWords, 0x0A000002, 0x0A000001, 20202, 40404);
}

// Sets the loopback interface's MTU for the life of the object (the test's own namespace).
class LoopbackMtu
{
public:
    explicit LoopbackMtu(int mtu) { mOk = Set(mtu, &mOld); }
    ~LoopbackMtu()
    {
        if (mOk)
            Set(mOld, nullptr);
    }
    bool Ok() const { return mOk; }

private:
    static bool Set(int mtu, int *old)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool ok = fd >= 0 && (!old || ioctl(fd, SIOCGIFMTU, &request) == 0);
        if (ok && old)
            *old = request.ifr_mtu;
        request.ifr_mtu = mtu;
        ok = ok && ioctl(fd, SIOCSIFMTU, &request) == 0;
        if (fd >= 0)
            close(fd);
        return ok;
    }
    bool mOk = false;
    int mOld = 0;
};

// Sends frames through a loop whose receiver asks for the packet ring; true when every frame
// came complete and pixel-exact, every datagram sent was taken exactly once, and the host
// answered none with a port-unreachable message (the socket stays bound beside the ring).
::testing::AssertionResult FramesArriveOnce(uint32_t packetSize, bool expectRing,
                                            const char *address = "127.0.0.1")
{
    const uint64_t unreachable = SnmpCounter("Icmp", "OutDestUnreachs");
    GvspLoop loop;
    GvspSenderConfig sc;
    sc.packetSize = packetSize;
    GvspReceiverConfig rc;
    SetTransfer(Transfer::Ring, sc, rc);
    rc.packetSize = packetSize;
    if (loop.Open(sc, rc, address).IsFailure())
        return ::testing::AssertionFailure() << "the loop does not open";
    const uint32_t width = 640, height = 480;
    const int frames = 3;
    std::vector<std::vector<uint8_t>> destinations(frames, std::vector<uint8_t>(width * height));
    for (auto &d : destinations) {
        if (loop.receiver.QueueBlock(d.data(), d.size(), nullptr).IsFailure())
            return ::testing::AssertionFailure() << "a destination is refused";
    }
    if (loop.receiver.UsesPacketRing() != expectRing)
        return ::testing::AssertionFailure() << "packet ring in use: " << loop.receiver.UsesPacketRing();
    for (int f = 0; f < frames; ++f) {
        if (loop.SendFrame(f + 1, Pattern(width * height, f), ImageLeader(KyPixelMono8, width, height, f))
                .IsFailure())
            return ::testing::AssertionFailure() << "frame " << f << " is not sent";
    }
    for (int f = 0; f < frames; ++f) {
        GvspCompletedBlock block;
        if (loop.receiver.WaitForBlock(block, WAIT_MS).IsFailure())
            return ::testing::AssertionFailure() << "frame " << f << " did not end";
        if (block.status != GvspBlockStatus::Complete)
            return ::testing::AssertionFailure()
                   << "frame " << f << ": " << GvspBlockStatusName(block.status);
        const std::vector<uint8_t> expected =
            Pattern(width * height, static_cast<uint32_t>(block.blockId - 1));
        if (std::memcmp(block.data, expected.data(), expected.size()) != 0)
            return ::testing::AssertionFailure() << "frame " << f << " differs";
    }
    // (Leader and trailer may overtake payload packets that come the other way and make the
    // receiver ask for those again: then they were sent twice, and the second copy may still be
    // on its way when the block is complete.)
    auto settled = [&] {
        const GvspSenderCounters sent = loop.sender.Counters();
        return loop.receiver.Counters().packetsReceived == sent.packetsSent + sent.packetsResent;
    };
    WaitUntil(settled);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // and nothing more comes
    const GvspSenderCounters sent = loop.sender.Counters();
    const GvspReceiverCounters received = loop.receiver.Counters();
    if (received.packetsReceived != sent.packetsSent + sent.packetsResent)
        return ::testing::AssertionFailure() << received.packetsReceived << " datagrams taken of "
                                             << sent.packetsSent + sent.packetsResent << " sent";
    if (SnmpCounter("Icmp", "OutDestUnreachs") != unreachable)
        return ::testing::AssertionFailure() << SnmpCounter("Icmp", "OutDestUnreachs") - unreachable
                                             << " destination-unreachable messages sent";
    return ::testing::AssertionSuccess();
}

// A loop of 9000-byte packets whose receiver reads a packet ring on loopback, and the largest ring
// its receiver may make there.
enum class Resends { On, Off };

struct RingLoop
{
    GvspLoop loop;
    size_t most = 0;

    void Open(Resends resends = Resends::On)
    {
        GvspSenderConfig sc;
        sc.packetSize = 9000;
        GvspReceiverConfig rc;
        SetTransfer(Transfer::Ring, sc, rc);
        rc.packetSize = 9000;
        if (resends == Resends::Off)
            rc.resendEnabled = false;
        ASSERT_TRUE(loop.Open(sc, rc).IsOK());
        GvspPacketRing::Interface where;
        where.loopback = true;
        ASSERT_TRUE(GvspReceiver::ChooseRing(rc, where, most));
    }
};

// Queues `destination` whole, itself its cookie; counts in `rings` a ring made or remade for it.
void QueueCountingRings(GvspLoop &loop, std::vector<uint8_t> &destination, size_t &rings)
{
    const size_t before = loop.receiver.RingBytes();
    ASSERT_TRUE(loop.receiver.QueueBlock(destination.data(), destination.size(), &destination).IsOK());
    rings += loop.receiver.RingBytes() != before ? 1 : 0;
}

// Sends frames 1 to count of width x height, each of its own pattern, through the packet ring:
// each comes whole into the destinations queued (frame n into destinations[n - 1] where they are
// given), and the ring dropped nothing.
void ExpectFramesWhole(GvspLoop &loop, uint32_t width, uint32_t height, uint64_t count,
                       const std::vector<std::vector<uint8_t>> *destinations = nullptr)
{
    EXPECT_TRUE(loop.receiver.UsesPacketRing());
    for (uint64_t id = 1; id <= count; ++id) {
        const std::vector<uint8_t> frame = Pattern(size_t(width) * height, static_cast<uint32_t>(id));
        ASSERT_TRUE(loop.SendFrame(id, frame, ImageLeader(KyPixelMono8, width, height, id)).IsOK());
        GvspCompletedBlock block;
        ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
        EXPECT_EQ(block.blockId, id);
        if (destinations) {
            EXPECT_EQ(block.data, (*destinations)[id - 1].data())
                << "frame " << id << " in another destination";
        }
        EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
        EXPECT_EQ(std::memcmp(block.data, frame.data(), frame.size()), 0);
    }
    EXPECT_EQ(loop.receiver.Counters().ringDrops, 0u);
}

}  // namespace

TEST(GvspPacketRing, ParsesWholeDatagramsOnly)
{
    const struct
    {
        const char *name;
        std::vector<uint8_t> datagram;
        size_t captured;  // 0: all of it
        bool checksumChecked;
        long expectedLength;  // -1: refused
        size_t expectedOffset = 28;
    } cases[] = {
        {"plain", Datagram(100), 0, false, 100},
        {"odd length", Datagram(101), 0, false, 101},
        {"empty payload", Datagram(0), 0, false, 0},
        {"header with options", Datagram(50, 6), 0, false, 50, 32},
        {"no checksum",
         [] {
             auto d = Datagram(64);
             d[26] = d[27] = 0;
             return d;
         }(),
         0, false, 64},
        {"wrong checksum",
         [] {
             auto d = Datagram(64);
             d[40] ^= 1;
             return d;
         }(),
         0, false, -1},
        {"wrong checksum checked by the adapter",
         [] {
             auto d = Datagram(64);
             d[26] ^= 1;
             return d;
         }(),
         0, true, 64},
        {"padding behind the datagram",
         [] {
             auto d = Datagram(64);
             d.resize(d.size() + 6);
             Put16(&d[2], d.size());
             return d;
         }(),
         0, true, 64},
        {"cut short", Datagram(100), 100, false, -1},
        {"shorter than a header", Datagram(100), 19, false, -1},
        {"IPv6",
         [] {
             auto d = Datagram(10);
             d[0] = 0x65;
             return d;
         }(),
         0, false, -1},
        {"header length below 20",
         [] {
             auto d = Datagram(10);
             d[0] = 0x44;
             return d;
         }(),
         0, false, -1},
        {"header longer than the datagram",
         [] {
             auto d = Datagram(10);
             d[0] = 0x4F;
             return d;
         }(),
         0, false, -1},
        {"total below headers",
         [] {
             auto d = Datagram(10);
             Put16(&d[2], 27);
             return d;
         }(),
         0, false, -1},
        {"UDP length below 8",
         [] {
             auto d = Datagram(10);
             Put16(&d[24], 7);
             return d;
         }(),
         0, true, -1},
        {"UDP length past the datagram",
         [] {
             auto d = Datagram(10);
             Put16(&d[24], 19);
             return d;
         }(),
         0, true, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t *payload = nullptr;
        size_t length = 0;
        const size_t captured = c.captured ? c.captured : c.datagram.size();
        const bool ok =
            GvspPacketRing::ParseDatagram(c.datagram.data(), captured, c.checksumChecked, payload, length);
        EXPECT_EQ(ok, c.expectedLength >= 0);
        if (ok && c.expectedLength >= 0) {
            EXPECT_EQ(length, static_cast<size_t>(c.expectedLength));
            EXPECT_EQ(payload, c.datagram.data() + c.expectedOffset);
        }
    }
}

// A stream's datagrams usually have an IPv4 header of 20 bytes, which the ring's filter checks at
// fixed offsets; one with options must pass it too, or it is lost (the socket leaves to the ring
// whatever comes through the ring's interface).
TEST(GvspPacketRing, DatagramsWithIpOptionsArriveToo)
{
    GvspReceiver receiver;
    GvspReceiverConfig rc;
    rc.localAddress = "127.0.0.1";
    rc.packetRing = PacketRingUse::Always;
    rc.packetSize = 1500;
    ASSERT_TRUE(receiver.Open(rc, [](uint64_t, uint32_t, uint32_t) {}).IsOK());
    const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);  // IP_HDRINCL
    ASSERT_GE(raw, 0);
    const uint32_t width = 64, height = 64, loopback = 0x7F000001;
    std::vector<uint8_t> frame = Pattern(width * height, 1), destination(frame.size());
    ASSERT_TRUE(receiver.QueueBlock(destination.data(), destination.size(), nullptr).IsOK());
    ASSERT_TRUE(receiver.UsesPacketRing());
    // Leader, payload in three packets, trailer; with none to two words of options.
    std::vector<std::vector<uint8_t>> packets;
    GvspHeader header;
    header.blockId = 1;
    std::vector<uint8_t> room(GVSP_MAX_DATAGRAM_SIZE);
    header.format = GvspPacketFormat::Leader;
    packets.emplace_back(room.begin(),
                         room.begin() + GvspBuildLeader(room.data(), room.size(), header,
                                                        ImageLeader(KyPixelMono8, width, height, 1)));
    const size_t part = GvspPayloadBytesPerPacket(rc.packetSize, false);
    header.format = GvspPacketFormat::Payload;
    for (size_t offset = 0; offset < frame.size(); offset += part) {
        header.packetId = static_cast<uint32_t>(offset / part + 1);
        const size_t length = GvspBuildPayload(room.data(), room.size(), header, frame.data() + offset,
                                               std::min(part, frame.size() - offset));
        packets.emplace_back(room.begin(), room.begin() + length);
    }
    header.format = GvspPacketFormat::Trailer;
    header.packetId = static_cast<uint32_t>(packets.size());
    GvspTrailer trailer;
    trailer.sizeY = height;
    packets.emplace_back(room.begin(),
                         room.begin() + GvspBuildTrailer(room.data(), room.size(), header, trailer));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(loopback);
    for (size_t i = 0; i < packets.size(); ++i) {
        ASSERT_GT(packets[i].size(), 0u) << "packet " << i << " is not built";
        const std::vector<uint8_t> d =
            Datagram(packets[i], 5 + (i + 1) % 3, loopback, loopback, 20202, receiver.LocalPort());
        ASSERT_EQ(sendto(raw, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
    }
    close(raw);
    GvspCompletedBlock block;
    ASSERT_TRUE(receiver.WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
    EXPECT_EQ(destination, frame);
    EXPECT_EQ(receiver.Counters().packetsReceived, packets.size());
}

// Datagrams larger than the interface's MTU come in fragments, which the ring never sees whole:
// the UDP socket takes exactly those, the ring the others.
TEST(GvspPacketRing, FragmentedDatagramsComeThroughTheSocket)
{
    LoopbackMtu mtu(1500);
    ASSERT_TRUE(mtu.Ok());
    EXPECT_TRUE(FramesArriveOnce(1500, true)) << "packets of the MTU's size";
    EXPECT_TRUE(FramesArriveOnce(4000, true)) << "packets in fragments";
    EXPECT_TRUE(FramesArriveOnce(9000, true)) << "packets in fragments";
}

// A host takes packets for any of its addresses on every interface: here the ring watches the
// adapter that holds the address, while the packets (from this host) come through loopback. The
// socket takes what arrives elsewhere than the ring's interface.
TEST(GvspPacketRing, PacketsThroughAnotherInterfaceComeThroughTheSocket)
{
    EXPECT_TRUE(FramesArriveOnce(1500, true, "10.10.1.1"));
    EXPECT_TRUE(FramesArriveOnce(9000, true, "10.10.1.1"));
}

// Most applications run without CAP_NET_RAW: the receiver then reads its UDP socket.
TEST(GvspPacketRing, WithoutThePrivilegeTheSocketServes)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            _exit(10);
        data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
        if (syscall(SYS_capset, &header, data) != 0)
            _exit(11);
        _exit(FramesArriveOnce(9000, false) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: capabilities not changed, 12: frames not received";
}

TEST(GvspPacketRing, ChoiceAndSize)
{
    constexpr size_t MiB = size_t(1) << 20;
    constexpr uint64_t GIGABIT = 1000000000ull / 8;  // bytes per second
    constexpr size_t LOOPBACK = 64 * MiB;  // 32 ms of the rate that stands for a sender on this host
    const struct
    {
        const char *name;
        PacketRingUse use;
        bool loopback;
        uint64_t lineRate;
        size_t asked;  // packetRingBytes
        bool ring;
        size_t bytes;
    } cases[] = {
        {"never", PacketRingUse::Never, false, 10 * GIGABIT, 0, false, 0},
        {"loopback: as much as its stand-in rate needs", PacketRingUse::WhereItKeepsUp, true, 0, 0, true,
         LOOPBACK},
        {"no reported speed", PacketRingUse::WhereItKeepsUp, false, 0, 0, false, 0},
        {"1 GigE: the least ring", PacketRingUse::WhereItKeepsUp, false, GIGABIT, 0, true, 4 * MiB},
        {"10 GigE: 32 ms", PacketRingUse::WhereItKeepsUp, false, 10 * GIGABIT, 0, true, 39 * MiB},
        {"40 GigE: 32 ms", PacketRingUse::WhereItKeepsUp, false, 40 * GIGABIT, 0, true, 153 * MiB},
        {"64 GigE: 32 ms, at the limit", PacketRingUse::WhereItKeepsUp, false, 64 * GIGABIT, 0, true,
         245 * MiB},
        {"67 GigE: over the limit", PacketRingUse::WhereItKeepsUp, false, 68 * GIGABIT, 0, false, 0},
        {"100 GigE", PacketRingUse::WhereItKeepsUp, false, 100 * GIGABIT, 0, false, 0},
        {"always on loopback", PacketRingUse::Always, true, 0, 0, true, LOOPBACK},
        {"always without a reported speed: the least ring", PacketRingUse::Always, false, 0, 0, true,
         4 * MiB},
        {"always at 100 GigE: the limit", PacketRingUse::Always, false, 100 * GIGABIT, 0, true, 256 * MiB},
        {"size asked for", PacketRingUse::Always, true, 0, MiB, true, MiB},
        {"size asked for, past the limit", PacketRingUse::Always, true, 0, 1024 * MiB, true, 256 * MiB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GvspReceiverConfig config;
        config.packetRing = c.use;
        config.packetRingBytes = c.asked;
        GvspPacketRing::Interface where;
        where.loopback = c.loopback;
        where.lineRate = c.lineRate;
        size_t bytes = 1;
        EXPECT_EQ(GvspReceiver::ChooseRing(config, where, bytes), c.ring);
        EXPECT_EQ(bytes, c.bytes);
    }
    EXPECT_EQ(GvspReceiverConfig().packetRing, PacketRingUse::WhereItKeepsUp);
}

TEST(GvspPacketRing, SizeForItsDestinations)
{
    constexpr size_t KiB = size_t(1) << 10, MiB = size_t(1) << 20;
    constexpr uint64_t SMALL = 640 * 480, MIDDLE = 1280 * 960, LARGE = 2448 * 2048;
    const struct
    {
        const char *name;
        size_t count;   // destinations queued
        uint64_t each;  // bytes of each
        size_t most;
        size_t ring;
        size_t block;
    } cases[] = {
        {"none: the least ring", 0, 0, 39 * MiB, 4 * MiB, 128 * KiB},
        {"16 half small frames: each in a block of its own, the least ring", 16, SMALL / 2, 39 * MiB, 4 * MiB,
         256 * KiB},
        {"64 tiny frames: a block each", 64, 4 * KiB, 39 * MiB, 8 * MiB, 128 * KiB},
        {"16 small frames, half as much again, a block each", 16, SMALL, 39 * MiB, 8 * MiB, 512 * KiB},
        {"16 frames of 1280x960: less than 32 MiB", 16, MIDDLE, 64 * MiB, 29 * MiB, 512 * KiB},
        {"one large frame, in whole MiB", 1, LARGE, 39 * MiB, 8 * MiB, 2 * MiB},
        {"16 large frames: the link's most", 16, LARGE, 39 * MiB, 39 * MiB, 2 * MiB},
        {"64 frames of 32 MiB: half as much again", 64, 32 * MiB, 4096 * MiB, 3072 * MiB, 4 * MiB},
        {"64 small frames: a block each, more than half as much again", 64, SMALL, 64 * MiB, 32 * MiB,
         512 * KiB},
        {"a link's most below the least ring", 16, SMALL, 2 * MiB, 2 * MiB, 512 * KiB},
        {"counts past 64 bits", SIZE_MAX, ~uint64_t(0), 256 * MiB, 256 * MiB, 4 * MiB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t block = 0;
        const uint64_t total = c.count > 64 ? ~uint64_t(0) : c.count * c.each;
        const size_t ring = GvspReceiver::RingForDestinations(c.count, total, c.each, c.most, block);
        EXPECT_EQ(ring, c.ring);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(GvspPacketRing::BlockSizeFor(ring, block), c.block)
            << "blocks the kernel takes as they are";
    }
}

// A ring's blocks follow the largest frame: few wakes of the receive thread for each frame (one
// for a small frame), and no more than a quarter of a frame left unused at its end.
TEST(GvspPacketRing, BlocksHoldFramesInFewWakes)
{
    constexpr size_t KiB = size_t(1) << 10, MiB = size_t(1) << 20;
    const struct
    {
        const char *name;
        uint64_t largest;
        size_t block;
    } cases[] = {
        {"none: the least", 0, 128 * KiB},
        {"a small frame: the least block that holds it", 200 * KiB, 256 * KiB},
        {"640x480: one block", 640 * 480, 512 * KiB},
        {"just past one block of 512 KiB: five of the least", 490 * KiB, 128 * KiB},
        {"1280x960: three blocks", 1280 * 960, 512 * KiB},
        {"just below 2 MiB: five blocks", 2 * MiB - 1, 512 * KiB},
        {"2448x2048: three blocks", 2448 * 2048, 2 * MiB},
        {"4096x3000x3: ten of the most", uint64_t(4096) * 3000 * 3, 4 * MiB},
        {"huge: the most", uint64_t(1) << 40, 4 * MiB},
        {"past 64 bits: the most", ~uint64_t(0), 4 * MiB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t block = GvspReceiver::RingBlockFor(c.largest);
        EXPECT_EQ(block, c.block);
        const uint64_t records = GvspReceiver::FrameRecordBytes(c.largest);
        const uint64_t whole = std::max<uint64_t>(1, (records + block - 1) / block) * block;
        EXPECT_TRUE(whole <= records + records / 4 || (whole == block && block <= 512 * KiB))
            << "a frame leaves at most a quarter of itself unused, or takes one small block";
    }
}

// No ring is made before destinations say what it needs; the first queued makes it for what is
// queued, and destinations that fit leave it as it is. Once those queued take more, it grows once,
// to what as many destinations as the receiver holds need, and the stream goes on through the
// larger ring, its counters kept.
TEST(GvspPacketRing, GrowsToTheDestinationsQueued)
{
    RingLoop ring;
    ASSERT_NO_FATAL_FAILURE(ring.Open());
    GvspLoop &loop = ring.loop;
    EXPECT_EQ(loop.receiver.RingBytes(), 0u) << "a ring before any destination";

    const uint32_t small = 64;
    std::vector<uint8_t> first(small * small);
    ASSERT_TRUE(loop.receiver.QueueBlock(first.data(), first.size(), nullptr).IsOK());
    EXPECT_EQ(loop.receiver.RingBytes(), GvspReceiver::MIN_RING_BYTES) << "a small destination";
    ASSERT_TRUE(
        loop.SendFrame(1, Pattern(small * small, 1), ImageLeader(KyPixelMono8, small, small, 1)).IsOK());
    GvspCompletedBlock block;
    ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);

    // A destination that asks for no more than the ring leaves it as it is (also once the
    // receive thread has had its turns: the flushes); the ones queued after make it grow.
    const uint32_t width = 2048, height = 1024;
    const size_t bytes = size_t(4) << 20;
    std::vector<std::vector<uint8_t>> destinations(8, std::vector<uint8_t>(bytes));
    std::vector<uint8_t> half(bytes / 2);
    size_t blockBytes = 0;
    const size_t asked = GvspReceiver::RingForDestinations(1, bytes / 2, bytes / 2, ring.most, blockBytes);
    ASSERT_EQ(GvspPacketRing::BytesFor(asked, blockBytes), GvspReceiver::MIN_RING_BYTES);
    ASSERT_TRUE(loop.receiver.QueueBlock(half.data(), half.size(), nullptr).IsOK());
    ASSERT_TRUE(loop.receiver.Flush().IsOK());
    ASSERT_TRUE(loop.receiver.Flush().IsOK());
    EXPECT_EQ(loop.receiver.RingBytes(), GvspReceiver::MIN_RING_BYTES);
    ASSERT_TRUE(loop.receiver.Withdraw(nullptr));
    for (size_t i = 0; i < destinations.size(); ++i)
        ASSERT_TRUE(loop.receiver.QueueBlock(destinations[i].data(), bytes, nullptr).IsOK());
    const size_t most = GvspReceiverConfig().mostQueued;
    const size_t grown = GvspReceiver::RingForDestinations(most, most * bytes, bytes, ring.most, blockBytes);
    EXPECT_EQ(loop.receiver.RingBytes(), GvspPacketRing::BytesFor(grown, blockBytes));
    for (uint64_t id = 2; id <= 3; ++id) {
        const std::vector<uint8_t> frame = Pattern(width * height, static_cast<uint32_t>(id));
        ASSERT_TRUE(loop.SendFrame(id, frame, ImageLeader(KyPixelMono8, width, height, id)).IsOK());
        ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
        EXPECT_EQ(block.blockId, id);
        EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
        EXPECT_EQ(std::memcmp(block.data, frame.data(), frame.size()), 0);
    }
    const GvspReceiverCounters counters = loop.receiver.Counters();
    EXPECT_EQ(counters.ringDrops, 0u);
    EXPECT_GE(counters.ringRecords, counters.packetsReceived) << "the first ring's records are kept";
    EXPECT_EQ(counters.blocksCompleted, 3u);
}

// Buffers queued before a stream starts find the ring they need already there when QueueBlock
// returns, before any packet: a receive thread that gets no processor for a while (a busy machine)
// cannot leave the first frames to a ring too small for them. Queued one at a time, as a program
// queues its buffers by hand, the ring is made for the first and grows once, not at every few
// (each ring costs the kernel's zeroing of all of it); each frame lands in its own destination.
TEST(GvspPacketRing, IsLargeEnoughOnceTheDestinationsAreQueued)
{
    RingLoop ring;
    ASSERT_NO_FATAL_FAILURE(ring.Open());
    GvspLoop &loop = ring.loop;

    const uint32_t width = 1280, height = 960;
    const size_t bytes = size_t(width) * height;
    std::vector<std::vector<uint8_t>> destinations(16, std::vector<uint8_t>(bytes));
    size_t sizes = 0;  // the rings made
    for (size_t i = 0; i < destinations.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(QueueCountingRings(loop, destinations[i], sizes));
        size_t block = 0;
        const size_t wanted =
            GvspReceiver::RingForDestinations(i + 1, (i + 1) * bytes, bytes, ring.most, block);
        ASSERT_GE(loop.receiver.RingBytes(), GvspPacketRing::BytesFor(wanted, block))
            << "after " << i + 1 << " destinations";
    }
    EXPECT_GE(sizes, 2u) << "the destinations take more than the first ring";
    EXPECT_LE(sizes, 2u) << "made for the first destination, then grown more than once";
    ExpectFramesWhole(loop, width, height, 3, &destinations);
}

// Destinations queued one by one while frames arrive, two for each frame sent, so that what is
// queued grows and the ring with it. The receive thread is held up in the block taker from the
// first frame on, so the frames that follow wait in the ring: each time it grows, the old ring's
// records (its last block still the kernel's until its time-out) are taken before the new ring
// takes over. Every frame, resends switched off, lands whole and pixel-exact in the destination
// queued for it, in order, and the ring was made and grew on the way.
TEST(GvspPacketRing, GrowingWhileFramesArriveKeepsEachFrameInItsDestination)
{
    RingLoop ring;
    ASSERT_NO_FATAL_FAILURE(ring.Open(Resends::Off));  // a record lost in the hand-over stays lost
    GvspLoop &loop = ring.loop;
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<GvspCompletedBlock> ended;
    loop.receiver.SetBlockTaker([&](GvspCompletedBlock &&block) {
        std::unique_lock<std::mutex> lock(mutex);
        ended.push_back(std::move(block));
        changed.wait(lock, [&] { return release; });
    });

    const uint32_t width = 1024, height = 1024;
    const size_t bytes = size_t(width) * height;
    const size_t frames = 24;
    std::vector<std::vector<uint8_t>> destinations(2 * frames, std::vector<uint8_t>(bytes));
    size_t sizes = 1;  // the ring sizes seen, the first one included
    for (size_t i = 0; i < frames; ++i) {
        for (size_t d = 2 * i; d < 2 * i + 2; ++d)
            ASSERT_NO_FATAL_FAILURE(QueueCountingRings(loop, destinations[d], sizes));
        const uint64_t id = i + 1;
        ASSERT_TRUE(loop.SendFrame(id, Pattern(bytes, static_cast<uint32_t>(id)),
                                   ImageLeader(KyPixelMono8, width, height, id))
                        .IsOK());
    }
    EXPECT_GE(sizes, 3u) << "the ring was made, then grew while frames arrived";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return ended.size() >= frames;
    }));
    loop.receiver.SetBlockTaker(nullptr);
    ASSERT_GE(ended.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        const GvspCompletedBlock &block = ended[i];
        EXPECT_EQ(block.blockId, i + 1);
        EXPECT_EQ(block.status, GvspBlockStatus::Complete)
            << "frame " << i + 1 << ": " << GvspBlockStatusName(block.status);
        EXPECT_EQ(block.cookie, &destinations[i]) << "frame " << i + 1 << " in another destination";
        EXPECT_EQ(block.data, destinations[i].data());
        const std::vector<uint8_t> expected = Pattern(bytes, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(std::memcmp(destinations[i].data(), expected.data(), bytes), 0) << "frame " << i + 1;
    }
    EXPECT_EQ(loop.receiver.Counters().ringDrops, 0u);
}

// Destinations announced before they are queued (as a pipeline does at its start) make the ring
// once, at their size, and their queueing leaves it as it is: no ring is made before them that
// they would replace, the start pays for one ring, and never holds two large ones at once.
TEST(GvspPacketRing, IsMadeOnceForTheDestinationsExpected)
{
    RingLoop ring;
    ASSERT_NO_FATAL_FAILURE(ring.Open());
    GvspLoop &loop = ring.loop;
    EXPECT_EQ(loop.receiver.RingBytes(), 0u) << "a ring before its destinations said what it needs";

    const uint32_t width = 1280, height = 960;
    const size_t bytes = size_t(width) * height;
    std::vector<std::vector<uint8_t>> destinations(16, std::vector<uint8_t>(bytes));
    loop.receiver.ExpectDestinations(destinations.size(), bytes);
    size_t block = 0;
    const size_t wanted = GvspReceiver::RingForDestinations(destinations.size(), destinations.size() * bytes,
                                                            bytes, ring.most, block);
    const size_t made = loop.receiver.RingBytes();
    EXPECT_EQ(made, GvspPacketRing::BytesFor(wanted, block));
    for (size_t i = 0; i < destinations.size(); ++i) {
        ASSERT_TRUE(loop.receiver.QueueBlock(destinations[i].data(), bytes, &destinations[i]).IsOK());
        EXPECT_EQ(loop.receiver.RingBytes(), made) << "remade after " << i + 1 << " destinations";
    }
    ExpectFramesWhole(loop, width, height, 3, &destinations);
}

// A privileged receiver with the default settings reads a sender on this host through a ring,
// once a destination is queued (cheaper than the socket there, and it keeps up with faster
// senders); the socket only where asked for.
TEST(GvspPacketRing, DefaultOnLoopbackIsTheRing)
{
    GvspReceiver receiver;
    GvspReceiverConfig config;
    config.localAddress = "127.0.0.1";
    std::vector<uint8_t> destination(size_t(1) << 20);
    ASSERT_TRUE(receiver.Open(config, nullptr).IsOK());
    ASSERT_TRUE(receiver.QueueBlock(destination.data(), destination.size(), nullptr).IsOK());
    EXPECT_TRUE(receiver.UsesPacketRing());
    EXPECT_GT(receiver.RingBytes(), 0u);
    EXPECT_LE(receiver.RingBytes(), size_t(64) << 20) << "no larger than the link needs";
    config.packetRing = PacketRingUse::Never;
    ASSERT_TRUE(receiver.Open(config, nullptr).IsOK());
    ASSERT_TRUE(receiver.QueueBlock(destination.data(), destination.size(), nullptr).IsOK());
    EXPECT_FALSE(receiver.UsesPacketRing());
    EXPECT_EQ(receiver.RingBytes(), 0u);
}

// The kernel hands a ring's block over only once full or after its time-out: a flush also lets
// go what waits in the block still being filled, so the first block after it is one sent after it.
TEST(GvspPacketRing, AFlushLetsGoWhatTheKernelHasNotHandedOver)
{
    GvspLoop loop;
    GvspSenderConfig sc;
    sc.packetSize = 1500;
    GvspReceiverConfig rc;
    SetTransfer(Transfer::Ring, sc, rc);
    rc.packetSize = 1500;
    rc.resendEnabled = false;
    ASSERT_TRUE(loop.Open(sc, rc).IsOK());
    const uint32_t side = 64;
    std::vector<std::vector<uint8_t>> destinations(2, std::vector<uint8_t>(side * side));
    for (auto &d : destinations)
        ASSERT_TRUE(loop.receiver.QueueBlock(d.data(), d.size(), nullptr).IsOK());
    ASSERT_TRUE(loop.receiver.UsesPacketRing());
    ASSERT_TRUE(loop.SendFrame(1, Pattern(side * side, 1), ImageLeader(KyPixelMono8, side, side, 1)).IsOK());
    ASSERT_TRUE(loop.receiver.Flush().IsOK());
    ASSERT_TRUE(loop.SendFrame(2, Pattern(side * side, 2), ImageLeader(KyPixelMono8, side, side, 2)).IsOK());
    GvspCompletedBlock block;
    ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.blockId, 2u) << "the first block after the flush";
    EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
    EXPECT_EQ(loop.receiver.WaitForBlock(block, 0).GetCode(), KY_TIMEOUT) << "block 1 is never handed out";
}

// A reader held up while more arrives than its ring holds: the kernel drops records and freezes
// the ring, and the receiver's counters say so.
TEST(GvspPacketRing, OverflowIsCounted)
{
    GvspSender sender;
    GvspReceiver receiver;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    GvspReceiverConfig rc;
    rc.localAddress = "127.0.0.1";
    rc.packetRing = PacketRingUse::Always;
    rc.packetRingBytes = 512u << 10;
    rc.packetSize = 9000;
    // The first resend request holds the receive thread until the test lets it go.
    ASSERT_TRUE(receiver
                    .Open(rc,
                          [&](uint64_t, uint32_t, uint32_t) {
                              if (!held.exchange(true))
                                  released.wait_for(std::chrono::milliseconds(WAIT_MS));
                          })
                    .IsOK());
    ASSERT_TRUE(receiver.UsesPacketRing());
    EXPECT_LE(receiver.RingBytes(), size_t(512u << 10));
    GvspSenderConfig sc;
    sc.destinationAddress = "127.0.0.1";
    sc.destinationPort = receiver.LocalPort();
    sc.packetSize = 9000;
    ASSERT_TRUE(sender.Open(sc).IsOK());
    const uint32_t width = 1024, height = 1024;
    std::vector<std::vector<uint8_t>> destinations(16, std::vector<uint8_t>(width * height));
    for (auto &d : destinations)
        ASSERT_TRUE(receiver.QueueBlock(d.data(), d.size(), nullptr).IsOK());
    auto send = [&](uint64_t block) {
        const std::vector<uint8_t> pattern = Pattern(width * height, static_cast<uint32_t>(block));
        GvspOutgoingBlock out;
        out.blockId = block;
        out.leader = ImageLeader(KyPixelMono8, width, height, block);
        out.data = pattern.data();
        out.size = pattern.size();
        return sender.SendBlock(out);
    };
    sender.SetTestDropFraction(0.5, 7);
    ASSERT_TRUE(send(1).IsOK());
    ASSERT_TRUE(WaitUntil([&] { return held.load(); })) << "no resend request came";
    sender.SetTestDropFraction(0.0, 7);
    for (uint64_t block = 2; block <= 4; ++block)  // 3 MiB into a ring of 512 KiB nobody reads
        ASSERT_TRUE(send(block).IsOK());
    const GvspReceiverCounters during = receiver.Counters();
    release.set_value();
    EXPECT_GT(during.ringDrops, 0u);
    EXPECT_GT(during.ringFreezes, 0u);
    EXPECT_GT(during.ringRecords, 0u);
    // Then the ring is read again: a small frame sent once the reader has caught up arrives
    // whole (the held-up blocks end meanwhile, in whatever state).
    const uint32_t small = 64;
    bool whole = false;
    for (uint64_t id = 5; id < 15 && !whole; ++id) {
        const std::vector<uint8_t> pattern = Pattern(small * small, static_cast<uint32_t>(id));
        GvspOutgoingBlock out;
        out.blockId = id;
        out.leader = ImageLeader(KyPixelMono8, small, small, id);
        out.data = pattern.data();
        out.size = pattern.size();
        ASSERT_TRUE(sender.SendBlock(out).IsOK());
        GvspCompletedBlock block;
        while (!whole && receiver.WaitForBlock(block, 500).IsOK())
            whole = block.blockId == id && block.status == GvspBlockStatus::Complete &&
                    std::memcmp(block.data, pattern.data(), pattern.size()) == 0;
    }
    EXPECT_TRUE(whole);
    const GvspReceiverCounters after = receiver.Counters();
    EXPECT_GT(after.ringRecords, during.ringRecords);
    receiver.Close();
}
