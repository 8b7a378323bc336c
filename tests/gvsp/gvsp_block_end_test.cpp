// Every way a GVSP block ends other than complete: abort, timeout, a destination too small,
// a sender that stops mid-frame, a stray packet id, no destination queued.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "GvspLoop.h"

using namespace ky::gev;
using namespace ky::gev::test;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
// One byte per Mono8 pixel, so SIZE = 640 * 480 = 307200 is a whole frame, and a destination of
// SIZE bytes holds it exactly.
constexpr uint32_t WIDTH = 640, HEIGHT = 480, SIZE = WIDTH * HEIGHT;

// Short timeouts make failing blocks end quickly: a block gives up after 200 ms and asks for
// resends after 10 ms. Tests that need other values change their own copy.
GvspReceiverConfig QuickReceiver()
{
    GvspReceiverConfig rc;
    rc.packetSize = 1500;
    rc.blockTimeoutMs = 200;
    rc.resendTimeoutMs = 10;
    return rc;
}

// The packet size matches QuickReceiver's 1500, so both sides split a frame into the same packets.
// Every other field keeps its default.
GvspSenderConfig Sender()
{
    GvspSenderConfig sc;
    sc.packetSize = 1500;
    return sc;
}

// The leader always names a WIDTH x HEIGHT Mono8 image, whatever the length of frame. The block
// only points at frame's bytes, so frame must stay alive while SendBlock runs.
KyResult Send(GvspSender &sender, uint64_t blockId, const std::vector<uint8_t> &frame)
{
    GvspOutgoingBlock block;
    block.blockId = blockId;
    block.leader = ImageLeader(KyPixelMono8, WIDTH, HEIGHT, blockId);
    block.data = frame.data();
    block.size = frame.size();
    return sender.SendBlock(block);
}

// If no block ends within WAIT_MS, the failure is recorded without stopping the test, and a
// default-constructed block is returned.
GvspCompletedBlock Next(GvspReceiver &receiver)
{
    GvspCompletedBlock block;
    EXPECT_TRUE(receiver.WaitForBlock(block, WAIT_MS).IsOK());
    return block;
}

// The packet ranges a receiver asks to have resent, written on its thread. The record is shared with
// the loop's callback, so that a request still in flight while the test ends writes into live memory.
class AskedRanges
{
public:
    // record_ has already been made by its default initializer when this body runs. The lambda
    // captures a copy of the shared pointer, so the Record lives as long as either the callback or
    // this object.
    explicit AskedRanges(GvspLoop &loop)
    {
        loop.onResend = [record = record_](uint64_t, uint32_t first, uint32_t last) {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->ranges.emplace_back(first, last);
        };
    }
    // Returns a copy taken under the lock, so the caller can walk it while the receiver thread
    // keeps appending.
    std::vector<std::pair<uint32_t, uint32_t>> Taken() const
    {
        std::lock_guard<std::mutex> lock(record_->mutex);
        return record_->ranges;
    }

private:
    // The mutex guards ranges, which the receiver's thread appends to and the test thread reads.
    struct Record
    {
        std::mutex mutex;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// Packet ids of a SIZE-byte block received into `capacity` bytes: the last whose data lands in the
// destination (data starts at id 1), and the trailer's.
struct DestinationIds
{
    uint32_t lastInside;
    uint32_t trailer;
};

// Both ids are ceiling divisions. For example, with 1464 bytes per packet and capacity 153605:
// lastInside = ceil(153605 / 1464) = 105. SIZE gives ceil(307200 / 1464) = 210 data packets, so
// the trailer is 211.
DestinationIds IdsFor(size_t capacity)
{
    const size_t perPacket = GvspPayloadBytesPerPacket(Sender().packetSize, false);
    // EXPECT does not stop the function, so the next check keeps the divisions below from dividing
    // by zero.
    EXPECT_GT(perPacket, 0u);
    if (perPacket == 0)
        return {0, 0};
    return {static_cast<uint32_t>((capacity + perPacket - 1) / perPacket),
            static_cast<uint32_t>((SIZE + perPacket - 1) / perPacket) + 1};
}

}  // namespace

// The receiver checks that it is open before it looks at the arguments. Only after Open do a null
// pointer and a zero size each get their own error.
TEST(GvspBlockEnd, QueueArgumentsAndWaitAreChecked)
{
    GvspReceiver receiver;
    uint8_t byte = 0;
    // The arguments here are valid, yet the closed receiver still answers with a state error.
    KyResult r = receiver.QueueBlock(&byte, 1, nullptr);
    EXPECT_EQ(r.GetCode(), KY_STATE_ERROR);
    EXPECT_STREQ(r.GetDescription().GetAscii(), "the GVSP receiver is not open");
    ASSERT_TRUE(receiver.Open(QuickReceiver(), nullptr).IsOK());
    r = receiver.QueueBlock(nullptr, 10, nullptr);
    EXPECT_EQ(r.GetCode(), KY_INVALID_PARAMETER);
    EXPECT_STREQ(r.GetDescription().GetAscii(), "a destination of bytes without memory");
    r = receiver.QueueBlock(&byte, 0, nullptr);
    EXPECT_EQ(r.GetCode(), KY_INVALID_PARAMETER);
    EXPECT_STREQ(r.GetDescription().GetAscii(), "a destination of 0 bytes cannot take a block");
    GvspCompletedBlock block;
    // Nothing is queued and nothing is sent, so the wait can only time out, and the description
    // carries the 20 ms asked for.
    r = receiver.WaitForBlock(block, 20);
    EXPECT_EQ(r.GetCode(), KY_TIMEOUT);
    EXPECT_STREQ(r.GetDescription().GetAscii(), "no block ended within 20 ms");
}

TEST(GvspBlockEnd, SenderRefusesBadBlocks)
{
    GvspSender sender;
    std::vector<uint8_t> frame(100);
    KyResult r = Send(sender, 1, frame);
    EXPECT_EQ(r.GetCode(), KY_STATE_ERROR);
    EXPECT_STREQ(r.GetDescription().GetAscii(), "the GVSP sender is not open");
    GvspSenderConfig sc = Sender();
    sc.destinationPort = 9;
    // 36 bytes is too small to carry any payload, so Open refuses it. The 1500 below is accepted
    // on the same config.
    sc.packetSize = 36;
    r = sender.Open(sc);
    EXPECT_EQ(r.GetCode(), KY_INVALID_PARAMETER);
    EXPECT_STREQ(r.GetDescription().GetAscii(), "packet size 36 leaves no room for GVSP payload");
    sc.packetSize = 1500;
    ASSERT_TRUE(sender.Open(sc).IsOK());
    // Block ids 0 and 65536 fall outside the standard id range the messages name. A null data
    // pointer with a nonzero size is refused even with a valid id.
    const struct
    {
        uint64_t blockId;
        bool nullData;
        const char *message;
    } cases[] = {
        {0, false, "block id 0 is out of range for standard ids"},
        {0x10000, false, "block id 65536 is out of range for standard ids"},
        {1, true, "block payload of 100 bytes has no memory"},
    };
    // Each case builds its block without a leader. The error code and the exact description are
    // both checked.
    for (const auto &c : cases) {
        GvspOutgoingBlock block;
        block.blockId = c.blockId;
        block.data = c.nullData ? nullptr : frame.data();
        block.size = frame.size();
        r = sender.SendBlock(block);
        EXPECT_EQ(r.GetCode(), KY_INVALID_PARAMETER) << c.message;
        EXPECT_STREQ(r.GetDescription().GetAscii(), c.message);
    }
    // Block 77 was never sent, so there is nothing to resend and the call reports it as not found.
    r = sender.ServeResend(77, 1, 2);
    EXPECT_EQ(r.GetCode(), KY_NOT_FOUND);
    EXPECT_STREQ(r.GetDescription().GetAscii(), "block 77 is not in the resend cache");
}

TEST(GvspBlockEnd, AbortHandsBackQueuedAndStartedBlocks)
{
    GvspLoop loop;
    GvspReceiverConfig rc = QuickReceiver();
    rc.blockTimeoutMs = 60000;  // only the abort may end the started block
    // With resends off, the receiver asks for nothing. The block stopped at 20 packets therefore
    // stays open until Abort.
    rc.resendEnabled = false;
    ASSERT_TRUE(loop.Open(Sender(), rc).IsOK());
    // Each destination's cookie is the address of its own vector, so every block handed back can
    // be matched to the destination it used.
    std::vector<std::vector<uint8_t>> destinations(3, std::vector<uint8_t>(SIZE));
    for (auto &d : destinations)
        ASSERT_TRUE(loop.receiver.QueueBlock(d.data(), d.size(), &d).IsOK());
    // The sender stops after 20 packets: the leader and 19 data packets.
    loop.sender.SetTestStopAfterPackets(20);
    ASSERT_TRUE(Send(loop.sender, 1, Pattern(SIZE, 0)).IsOK());
    // The test waits for all 20 packets before checking the queue. Otherwise block 1 might not yet
    // have taken its destination.
    WaitUntil([&] { return loop.receiver.Counters().packetsReceived == 20; });
    ASSERT_EQ(loop.receiver.QueuedCount(), 2u) << "the first destination is in use";
    // Abort ends the started block and empties the queue in one call. All three destinations then
    // come back through WaitForBlock.
    loop.receiver.Abort();
    EXPECT_EQ(loop.receiver.QueuedCount(), 0u);
    // The blocks come back in queue order. The started block comes first, with id 1 and its 20
    // packets; the two destinations never used follow, with id 0 and no packets.
    for (int i = 0; i < 3; ++i) {
        GvspCompletedBlock block = Next(loop.receiver);
        EXPECT_EQ(block.status, GvspBlockStatus::Aborted);
        EXPECT_EQ(block.Result().GetCode(), KY_ABORTED);
        EXPECT_EQ(block.cookie, &destinations[i]);
        EXPECT_EQ(block.blockId, i == 0 ? 1u : 0u);
        EXPECT_EQ(block.stats.packetsReceived, i == 0 ? 20u : 0u);
        // The receiver stopped waiting for the rest: none of it counts as lost.
        EXPECT_EQ(block.stats.packetsLost, 0u);
    }
    // All three aborts are counted, the two unused destinations included.
    EXPECT_EQ(loop.receiver.Counters().blocksAborted, 3u);
    EXPECT_EQ(loop.receiver.Counters().packetsLost, 0u);
}

TEST(GvspBlockEnd, CloseHandsBackEverything)
{
    auto receiver = std::make_unique<GvspReceiver>();
    ASSERT_TRUE(receiver->Open(QuickReceiver(), nullptr).IsOK());
    std::vector<uint8_t> memory(SIZE);
    ASSERT_TRUE(receiver->QueueBlock(memory.data(), memory.size(), nullptr).IsOK());
    // After Close, WaitForBlock still hands back the queued destination, marked aborted and
    // pointing at the same memory.
    receiver->Close();
    GvspCompletedBlock block = Next(*receiver);
    EXPECT_EQ(block.status, GvspBlockStatus::Aborted);
    EXPECT_EQ(block.data, memory.data());
}

// A sender that stops mid-frame: with resends off, or with the sender gone so that nobody
// answers them, the block times out; a sender still there but without the block says so, and
// the block ends at once with missing packets.
TEST(GvspBlockEnd, SenderStoppingMidFrame)
{
    // Each case gives whether resends are on, whether the sender is closed after its frame, and
    // the status the block must end with.
    const struct
    {
        bool resend;
        bool closeSender;
        GvspBlockStatus status;
    } cases[] = {
        {false, false, GvspBlockStatus::Timeout},
        {true, true, GvspBlockStatus::Timeout},
        {true, false, GvspBlockStatus::MissingPackets},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(GvspBlockStatusName(c.status));
        // A fresh loop per case, so counters and resend caches never carry over between cases.
        GvspLoop loop;
        GvspReceiverConfig rc = QuickReceiver();
        rc.resendEnabled = c.resend;
        if (c.closeSender) {
            // The sender is closed right after its frame: the receiver asks only well after that,
            // so that a loaded machine cannot let the sender answer first.
            rc.resendTimeoutMs = 150;
            // The block timeout is kept well past the resend timeout, so the request goes out
            // first and the block still ends by timing out.
            rc.blockTimeoutMs = 600;
        }
        ASSERT_TRUE(loop.Open(Sender(), rc).IsOK());
        std::vector<uint8_t> memory(SIZE);
        ASSERT_TRUE(loop.receiver.QueueBlock(memory.data(), memory.size(), nullptr).IsOK());
        loop.sender.SetTestStopAfterPackets(50);  // leader and 49 data packets
        ASSERT_TRUE(Send(loop.sender, 7, Pattern(SIZE, 0)).IsOK());
        // Closed straight after SendBlock returns, so no resend request can reach a living sender.
        if (c.closeSender)
            loop.sender.Close();
        GvspCompletedBlock block = Next(loop.receiver);
        EXPECT_EQ(block.status, c.status) << GvspBlockStatusName(block.status);
        EXPECT_EQ(block.Result().GetCode(), GvspBlockStatusCode(c.status));
        EXPECT_EQ(block.blockId, 7u);
        EXPECT_TRUE(block.leaderReceived);
        EXPECT_FALSE(block.trailerReceived);
        // The trailer never arrived, so the receiver cannot know where the block ends. The single
        // missing range therefore runs from packet 50 to the largest standard id.
        ASSERT_EQ(block.missing.size(), 1u);
        EXPECT_EQ(block.missing[0].first, 50u);
        EXPECT_EQ(block.missing[0].last, GVSP_STANDARD_PACKET_ID_MAX) << "the end of the block went missing";
        EXPECT_EQ(block.stats.packetsReceived, 50u);
        const std::vector<uint8_t> expected = Pattern(SIZE, 0);
        // The bytes compared are 49 packets of 1464 each: what data packets 1 to 49 carried.
        EXPECT_EQ(0, std::memcmp(memory.data(), expected.data(), 49 * 1464)) << "what arrived is in place";
        const GvspReceiverCounters counters = loop.receiver.Counters();
        EXPECT_EQ(counters.blocksFailed, 1u);
        // Only the timing-out cases count a timeout, only the resend cases send requests, and only
        // the case whose sender is still there hears that the block is unavailable.
        EXPECT_EQ(counters.blocksTimedOut, c.status == GvspBlockStatus::Timeout ? 1u : 0u);
        EXPECT_EQ(counters.resendRequests > 0, c.resend);
        EXPECT_EQ(counters.resendsUnavailable > 0, c.status == GvspBlockStatus::MissingPackets);
    }
}

TEST(GvspBlockEnd, DestinationTooSmallIsFilledAndReported)
{
    GvspLoop loop;
    AskedRanges asked(loop);
    ASSERT_TRUE(loop.Open(Sender(), QuickReceiver()).IsOK());
    const size_t capacity = SIZE / 2 + 5;  // ends inside a packet
    // 64 bytes of 0xEE lie past the capacity given to QueueBlock. Any change there means the
    // receiver wrote outside its destination.
    std::vector<uint8_t> memory(capacity + 64, 0xEE);
    ASSERT_TRUE(loop.receiver.QueueBlock(memory.data(), capacity, nullptr).IsOK());
    ASSERT_TRUE(Send(loop.sender, 1, Pattern(SIZE, 3)).IsOK());
    GvspCompletedBlock block = Next(loop.receiver);
    EXPECT_EQ(block.status, GvspBlockStatus::BufferTooSmall) << GvspBlockStatusName(block.status);
    EXPECT_EQ(block.Result().GetCode(), KY_BUFFER_TOO_SMALL);
    // payloadSize is the full block the leader announced, while filledSize stops at the capacity.
    // The packets that did not fit are counted as overrun.
    EXPECT_EQ(block.payloadSize, SIZE);
    EXPECT_EQ(block.filledSize, capacity);
    EXPECT_GT(block.stats.packetsOverrun, 0u);
    const std::vector<uint8_t> expected = Pattern(SIZE, 3);
    EXPECT_EQ(0, std::memcmp(memory.data(), expected.data(), capacity));
    for (size_t i = capacity; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], 0xEE) << "written past the destination at " << i;
    // Nothing beyond the destination is asked for. On a quiet machine nothing is asked at all; on a
    // loaded one a late packet inside the destination (or the trailer) may be.
    const DestinationIds ids = IdsFor(capacity);
    for (const auto &[first, last] : asked.Taken())
        EXPECT_TRUE(first <= ids.lastInside || first == ids.trailer)
            << "asked for packets " << first << " to " << last;
}

// A sender that stops mid-frame into a destination too small: the receiver asks for the missing
// packets that fit and for the trailer, which its leader's image size names, and never for the
// packets past the destination, whose data it would let go.
TEST(GvspBlockEnd, DestinationTooSmallAsksForNothingPastIt)
{
    const size_t capacity = SIZE / 2 + 5;  // ends inside a packet
    const DestinationIds ids = IdsFor(capacity);
    // For example, with 1464 bytes per packet, lastInside is 105. The stops are then 50, inside
    // the destination, and 150, past it, and both come before the trailer at 211.
    const uint32_t stops[] = {50, ids.lastInside + 45};  // leader counted: inside, past the destination
    for (const uint32_t stop : stops) {
        SCOPED_TRACE("the sender stops after " + std::to_string(stop) + " packets");
        GvspLoop loop;
        AskedRanges asked(loop);
        ASSERT_TRUE(loop.Open(Sender(), QuickReceiver()).IsOK());
        std::vector<uint8_t> memory(capacity);
        ASSERT_TRUE(loop.receiver.QueueBlock(memory.data(), capacity, nullptr).IsOK());
        // The stop counts the leader, so a stop of 50 sends the leader and data packets 1 to 49.
        loop.sender.SetTestStopAfterPackets(stop);
        ASSERT_TRUE(Send(loop.sender, 1, Pattern(SIZE, 0)).IsOK());
        Next(loop.receiver);  // the sender has no copy to resend: the block ends unfinished
        bool trailerAsked = false;
        for (const auto &[first, last] : asked.Taken()) {
            // A range counts as inside only if it ends at or before lastInside. The tail must run
            // from the trailer's id to the largest standard id, as in an unbounded missing range.
            const bool inside = last <= ids.lastInside;
            const bool tail = first == ids.trailer && last == GVSP_STANDARD_PACKET_ID_MAX;
            EXPECT_TRUE(inside || tail) << "asked for packets " << first << " to " << last;
            trailerAsked = trailerAsked || tail;
        }
        EXPECT_TRUE(trailerAsked) << "the trailer was never asked for";
    }
}

TEST(GvspBlockEnd, BlocksWithoutDestinationAreCountedAndSkipped)
{
    GvspLoop loop;
    ASSERT_TRUE(loop.Open(Sender(), QuickReceiver()).IsOK());
    // Block 1 arrives with no destination queued. The receiver counts it and lets it go instead of
    // waiting.
    ASSERT_TRUE(Send(loop.sender, 1, Pattern(SIZE, 0)).IsOK());
    WaitUntil([&] { return loop.receiver.Counters().blocksWithoutBuffer > 0; });
    std::vector<uint8_t> memory(SIZE);
    // Queued only after block 1 has been counted, so it cannot be taken by block 1.
    ASSERT_TRUE(loop.receiver.QueueBlock(memory.data(), memory.size(), nullptr).IsOK());
    ASSERT_TRUE(Send(loop.sender, 2, Pattern(SIZE, 1)).IsOK());
    GvspCompletedBlock block = Next(loop.receiver);
    EXPECT_EQ(block.status, GvspBlockStatus::Complete);
    EXPECT_EQ(block.blockId, 2u);
    const GvspReceiverCounters counters = loop.receiver.Counters();
    EXPECT_EQ(counters.blocksWithoutBuffer, 1u);
    // Nothing is asked for the block without a destination; on a loaded machine the second block
    // may have had to ask for a late packet, and those requests are its own.
    EXPECT_EQ(counters.resendRequests, block.stats.resendGroupsRequested);
}

TEST(GvspBlockEnd, StrayPacketIdsAndMalformedPackets)
{
    GvspReceiver receiver;
    ASSERT_TRUE(receiver.Open(QuickReceiver(), nullptr).IsOK());
    std::vector<uint8_t> memory(4000, 0);
    ASSERT_TRUE(receiver.QueueBlock(memory.data(), memory.size(), nullptr).IsOK());

    UdpSocket socket;
    ASSERT_TRUE(socket.Open("127.0.0.1", 0).IsOK());
    auto send = [&](const uint8_t *bytes, size_t size) {
        ASSERT_EQ(socket.SendTo(bytes, size, kLoopback, receiver.LocalPort()), static_cast<ssize_t>(size));
    };
    GvspHeader h;
    h.blockId = 3;
    uint8_t packet[1500];
    // A Mono8 image of 1464 x 2 is 2928 bytes, which is two data packets of 1464.
    GvspLeader leader = ImageLeader(KyPixelMono8, 1464, 2, 0);
    h.format = GvspPacketFormat::Leader;
    send(packet, GvspBuildLeader(packet, sizeof packet, h, leader));
    // The trailer comes before any data and gives packet id 3, so only ids 1 and 2 can carry data.
    h.format = GvspPacketFormat::Trailer;
    h.packetId = 3;
    GvspTrailer trailer;
    trailer.sizeY = 2;
    send(packet, GvspBuildTrailer(packet, sizeof packet, h, trailer));
    const std::vector<uint8_t> line(1464, 0x5A);
    h.format = GvspPacketFormat::Payload;
    // Id 9 is counted once as a wrong id and carries no data into the destination. Ids 1 and 2
    // fill bytes 0 to 2927.
    for (uint32_t id : {9u, 1u, 2u}) {  // 9 lies past the trailer
        h.packetId = id;
        send(packet, GvspBuildPayload(packet, sizeof packet, h, line.data(), line.size()));
    }
    // The first 5 bytes of the buffer are sent as a datagram, too short for a header, and are
    // counted as malformed.
    send(packet, 5);  // too short for a header
    GvspCompletedBlock block = Next(receiver);
    // Both data packets arrived, yet the stray id makes the block end as WrongPacketId rather than
    // complete.
    EXPECT_EQ(block.status, GvspBlockStatus::WrongPacketId) << GvspBlockStatusName(block.status);
    EXPECT_EQ(block.Result().GetCode(), KY_INVALID_DATA_FORMAT);
    EXPECT_STREQ(block.Result().GetDescription().GetAscii(), "block 3 ended: wrong packet id");
    EXPECT_EQ(block.stats.packetsWrongId, 1u);
    // Bytes 0 and 2927 are the first and last bytes of the two packets, and byte 2928 lies just
    // past them, still untouched.
    EXPECT_EQ(memory[0], 0x5A);
    EXPECT_EQ(memory[2927], 0x5A);
    EXPECT_EQ(memory[2928], 0);

    std::vector<uint8_t> test(2000);
    // A 1500-byte test packet is built in a 2000-byte buffer and counted apart from blocks.
    send(test.data(), GvspBuildTestPacket(test.data(), test.size(), 1500));
    // The wait covers both the short datagram and the test packet, which may be counted after the
    // block ended.
    WaitUntil([&] { return receiver.Counters().packetsMalformed + receiver.Counters().testPackets >= 2; });
    const GvspReceiverCounters counters = receiver.Counters();
    EXPECT_EQ(counters.testPackets, 1u);
    EXPECT_EQ(counters.packetsMalformed, 1u);
    EXPECT_EQ(counters.packetsWrongId, 1u);
}

TEST(GvspBlockEnd, BlockIdsPassedOverAreCountedAsSkipped)
{
    const struct
    {
        const char *what;
        std::vector<uint64_t> ids;  // in the order they are sent, each block whole
        uint64_t skipped;
    } cases[] = {
        {"in order", {1, 2, 3}, 0},
        {"two passed over", {1, 2, 5}, 2},
        {"across the wrap of standard ids (0 is no block id)", {65534, 65535, 2}, 1},
        {"a block passed over comes late after all", {1, 4, 3, 5}, 1},
        {"the sender starts counting again", {100, 101, 1, 2}, 0},
    };
    // 64 x 4 Mono8 is 256 bytes, which fits in one data packet.
    constexpr uint32_t kWidth = 64, kHeight = 4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GvspLoop loop;
        ASSERT_TRUE(loop.Open(Sender(), QuickReceiver()).IsOK());
        std::vector<std::vector<uint8_t>> memory(c.ids.size(), std::vector<uint8_t>(kWidth * kHeight));
        // Each block gets its own destination right before it is sent and is waited for before the
        // next one, so blocks never overlap.
        for (size_t i = 0; i < c.ids.size(); ++i) {
            ASSERT_TRUE(loop.receiver.QueueBlock(memory[i].data(), memory[i].size(), nullptr).IsOK());
            const std::vector<uint8_t> frame = Pattern(kWidth * kHeight, static_cast<uint32_t>(i));
            GvspOutgoingBlock block;
            block.blockId = c.ids[i];
            block.leader = ImageLeader(KyPixelMono8, kWidth, kHeight, c.ids[i]);
            block.data = frame.data();
            block.size = frame.size();
            ASSERT_TRUE(loop.sender.SendBlock(block).IsOK());
            const GvspCompletedBlock done = Next(loop.receiver);
            EXPECT_EQ(done.status, GvspBlockStatus::Complete) << GvspBlockStatusName(done.status);
            EXPECT_EQ(done.blockId, c.ids[i]);
        }
        EXPECT_EQ(loop.receiver.Counters().blocksSkipped, c.skipped);
    }
}

TEST(GvspBlockEnd, ForgedPacketCountsLoseNoMoreThanTheBlockHolds)
{
    // The packet size is learnt from packet 1, which never comes: a trailer that claims the
    // largest packet id would make every id up to it missing.
    const struct
    {
        const char *what;
        GvspPacketFormat format;
        uint32_t packetId;
    } cases[] = {
        {"trailer of the largest packet id", GvspPacketFormat::Trailer, GVSP_STANDARD_PACKET_ID_MAX},
        {"data packet of a huge id", GvspPacketFormat::Payload, GVSP_STANDARD_PACKET_ID_MAX - 1},
    };
    // The bound is the number of minimum-size data packets 4000 bytes can hold, plus one, plus two
    // more.
    constexpr size_t kCapacity = 4000;
    // Each data packet carries at least a minimum-size packet's data.
    constexpr size_t kMostPackets = kCapacity / (GVSP_MIN_PACKET_SIZE - 64) + 1 + 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GvspReceiverConfig rc = QuickReceiver();
        // A packet size of 0 leaves the receiver to learn it from the traffic.
        rc.packetSize = 0;
        GvspReceiver receiver;
        ASSERT_TRUE(receiver.Open(rc, nullptr).IsOK());
        std::vector<uint8_t> memory(kCapacity, 0);
        ASSERT_TRUE(receiver.QueueBlock(memory.data(), memory.size(), nullptr).IsOK());
        UdpSocket socket;
        ASSERT_TRUE(socket.Open("127.0.0.1", 0).IsOK());
        auto send = [&](const uint8_t *bytes, size_t size) {
            ASSERT_EQ(socket.SendTo(bytes, size, kLoopback, receiver.LocalPort()),
                      static_cast<ssize_t>(size));
        };
        GvspHeader h;
        h.blockId = 3;
        uint8_t packet[1500];
        h.format = GvspPacketFormat::Leader;
        // The leader announces 2928 bytes, but data packets 1 and 2 are never sent.
        send(packet, GvspBuildLeader(packet, sizeof packet, h, ImageLeader(KyPixelMono8, 1464, 2, 0)));
        h.format = c.format;
        h.packetId = c.packetId;
        if (c.format == GvspPacketFormat::Trailer) {
            GvspTrailer trailer;
            trailer.sizeY = 2;
            send(packet, GvspBuildTrailer(packet, sizeof packet, h, trailer));
        } else {
            const std::vector<uint8_t> line(1464, 0x5A);
            send(packet, GvspBuildPayload(packet, sizeof packet, h, line.data(), line.size()));
        }
        const GvspCompletedBlock block = Next(receiver);
        // The loss must be real yet no larger than the bound, rather than every id up to the
        // forged one. The receiver's total must equal this block's loss.
        EXPECT_NE(block.status, GvspBlockStatus::Complete);
        EXPECT_GT(block.stats.packetsLost, 0u);
        EXPECT_LE(block.stats.packetsLost, kMostPackets);
        EXPECT_EQ(receiver.Counters().packetsLost, block.stats.packetsLost);
    }
}

TEST(GvspBlockEnd, SenderSendsTestPacket)
{
    GvspLoop loop;
    ASSERT_TRUE(loop.Open(Sender(), QuickReceiver()).IsOK());
    ASSERT_TRUE(loop.sender.SendTestPacket().IsOK());
    WaitUntil([&] { return loop.receiver.Counters().testPackets > 0; });
    EXPECT_EQ(loop.receiver.Counters().testPackets, 1u);
    EXPECT_EQ(loop.sender.Counters().testPacketsSent, 1u);
}

// Datagrams of random bytes and random sizes, many with a plausible header, must never write
// outside a destination, and every destination comes back once.
TEST(GvspBlockEnd, RandomDatagramsAreSurvived)
{
    // Each transfer mode gets its own receiver. SetTransfer also fills a sender config that
    // nothing uses.
    for (Transfer transfer : ALL_TRANSFERS) {
        SCOPED_TRACE(TransferName(transfer));
        GvspReceiver receiver;
        GvspReceiverConfig rc = QuickReceiver();
        GvspSenderConfig unused;
        SetTransfer(transfer, unused, rc);
        rc.packetSize = 0;  // learn it from whatever comes
        rc.blockTimeoutMs = 20;
        // The resend callback ignores every request, so missing packets are never answered and
        // blocks end by timeout or Close.
        ASSERT_TRUE(receiver.Open(rc, [](uint64_t, uint32_t, uint32_t) {}).IsOK());
        // Eight destinations of 5000 bytes, each followed by 64 guard bytes of 0xEE that the
        // receiver is never given.
        constexpr size_t destinations = 8, capacity = 5000, guard = 64;
        std::vector<std::vector<uint8_t>> memory(destinations, std::vector<uint8_t>(capacity + guard, 0xEE));
        for (auto &m : memory)
            ASSERT_TRUE(receiver.QueueBlock(m.data(), capacity, &m).IsOK());

        UdpSocket socket;
        ASSERT_TRUE(socket.Open("127.0.0.1", 0).IsOK());
        // The fixed seed makes every run send the same datagrams.
        std::minstd_rand random(42);
        std::vector<uint8_t> packet(9000);
        for (int i = 0; i < 3000; ++i) {
            // Odd-numbered datagrams reach up to 1999 bytes and even-numbered ones stay under 64.
            // The whole 9000-byte buffer is refilled each time, though only size bytes are sent.
            const size_t size = random() % (i % 2 ? 2000 : 64);
            for (auto &b : packet)
                b = static_cast<uint8_t>(random());
            // Two datagrams in three that are at least 8 bytes long get a header-like start, so
            // many reach block handling instead of failing at once.
            if (size >= 8 && i % 3) {
                packet[0] = 0;  // success or resend status
                packet[1] = i % 5 ? 0 : 1;
                packet[2] = 0;
                // The id changes every 300 datagrams, giving ids 1 to 10 over the 3000 sends.
                packet[3] = static_cast<uint8_t>(1 + i / 300);  // a few block ids
                packet[4] = static_cast<uint8_t>(1 + random() % 3) | (i % 7 ? 0 : 0x80);
                packet[5] = 0;
                packet[6] = 0;
                packet[7] = static_cast<uint8_t>(random() % 8);
            }
            (void)socket.SendTo(packet.data(), size, kLoopback, receiver.LocalPort());
        }
        // Close waits until 3000 packets have been counted, so the datagrams still in flight are
        // not the ones that get dropped.
        WaitUntil([&] { return receiver.Counters().packetsReceived >= 3000; });
        receiver.Close();
        std::vector<int> returned(destinations, 0);
        GvspCompletedBlock block;
        // A zero wait drains the blocks already ended and stops at the first empty wait.
        while (receiver.WaitForBlock(block, 0).IsOK()) {
            // The cookie is the address of an element of memory, so subtracting memory.data()
            // gives its index.
            const size_t index = static_cast<std::vector<uint8_t> *>(block.cookie) - memory.data();
            ASSERT_LT(index, destinations);
            ++returned[index];
            EXPECT_LE(block.filledSize, capacity);
        }
        for (size_t d = 0; d < destinations; ++d) {
            EXPECT_EQ(returned[d], 1) << "destination " << d;
            for (size_t g = capacity; g < capacity + guard; ++g)
                ASSERT_EQ(memory[d][g], 0xEE) << "written past destination " << d;
        }
        // Random bytes must have produced at least one malformed packet, showing that malformed
        // input was really exercised.
        EXPECT_GT(receiver.Counters().packetsMalformed, 0u);
    }
}

// Leaders whose image size does not fit 64 bits: the size is never taken for "unknown" (which
// would let the block pass as complete in a buffer far too small); the block ends as too large
// for its buffer.
TEST(GvspBlockEnd, LeadersAnnouncingMoreThan64BitsCountAreTooLargeForAnyBuffer)
{
    // The pixel format values are used as given. Only their sizes matter to the traces below.
    constexpr uint32_t MONO8 = 0x01080001, BITS64 = 0x01400000, MAX32 = 0xFFFFFFFFu;
    const struct
    {
        const char *name;
        uint32_t pixelFormat, sizeX, sizeY;
        uint16_t paddingX, paddingY;
        uint64_t expected;
        GvspBlockStatus status;
    } cases[] = {
        {"2^31 x 2^31 pixels of 64 bits", BITS64, 1u << 31, 1u << 31, 0, 0, GVSP_PAYLOAD_SIZE_TOO_LARGE,
         GvspBlockStatus::BufferTooSmall},
        {"largest lines and rows of 64 bits", BITS64, MAX32, MAX32, 0xFFFF, 0xFFFF,
         GVSP_PAYLOAD_SIZE_TOO_LARGE, GvspBlockStatus::BufferTooSmall},
        {"line padding carries the product past 64 bits", MONO8, MAX32, MAX32, 2, 1,
         GVSP_PAYLOAD_SIZE_TOO_LARGE, GvspBlockStatus::BufferTooSmall},
        {"exactly 2^64 - 1 bytes", MONO8, MAX32, MAX32, 2, 0, GVSP_PAYLOAD_SIZE_TOO_LARGE,
         GvspBlockStatus::BufferTooSmall},
        {"the largest size that 64 bits count", MONO8, MAX32, MAX32, 1, 0xFFFF, 0xFFFFFFFF0000FFFFull,
         GvspBlockStatus::BufferTooSmall},
        {"the frame actually sent", MONO8, 1464, 2, 0, 0, 2928, GvspBlockStatus::Complete},
    };
    GvspReceiver receiver;
    ASSERT_TRUE(receiver.Open(QuickReceiver(), nullptr).IsOK());
    UdpSocket socket;
    ASSERT_TRUE(socket.Open("127.0.0.1", 0).IsOK());
    auto send = [&](const uint8_t *bytes, size_t size) {
        ASSERT_EQ(socket.SendTo(bytes, size, kLoopback, receiver.LocalPort()), static_cast<ssize_t>(size));
    };
    uint64_t blockId = 0;
    for (const auto &c : cases) {
        GvspLeader leader = ImageLeader(c.pixelFormat, c.sizeX, c.sizeY, 0);
        leader.paddingX = c.paddingX;
        leader.paddingY = c.paddingY;
        // The announced size is checked on its own before any packet is sent.
        EXPECT_EQ(leader.ExpectedPayloadSize(), c.expected) << c.name;

        // Whatever the leader says, the sender sends two lines of 1464 bytes.
        std::vector<uint8_t> memory(4000, 0);
        // A fresh 4000-byte destination per case: large enough for the 2928 bytes really sent, but
        // not for any of the announced sizes.
        ASSERT_TRUE(receiver.QueueBlock(memory.data(), memory.size(), nullptr).IsOK());
        GvspHeader h;
        // A new block id per case, so each leader starts a block of its own instead of joining the
        // last one.
        h.blockId = ++blockId;
        uint8_t packet[1500];
        h.format = GvspPacketFormat::Leader;
        send(packet, GvspBuildLeader(packet, sizeof packet, h, leader));
        const std::vector<uint8_t> line(1464, 0x5A);
        h.format = GvspPacketFormat::Payload;
        for (uint32_t id : {1u, 2u}) {
            h.packetId = id;
            send(packet, GvspBuildPayload(packet, sizeof packet, h, line.data(), line.size()));
        }
        h.format = GvspPacketFormat::Trailer;
        h.packetId = 3;
        GvspTrailer trailer;
        trailer.sizeY = 2;
        send(packet, GvspBuildTrailer(packet, sizeof packet, h, trailer));
        GvspCompletedBlock block = Next(receiver);
        EXPECT_EQ(block.blockId, blockId) << c.name;
        EXPECT_EQ(block.status, c.status) << c.name << ": " << GvspBlockStatusName(block.status);
        // Only the real frame completes and fills its last byte. Every too-large announcement ends
        // as BufferTooSmall, even though the bytes sent would fit.
        if (c.status == GvspBlockStatus::Complete) {
            EXPECT_EQ(block.payloadSize, 2928u) << c.name;
            EXPECT_EQ(memory[2927], 0x5A) << c.name;
        } else {
            EXPECT_EQ(block.Result().GetCode(), KY_BUFFER_TOO_SMALL) << c.name;
        }
    }
}
