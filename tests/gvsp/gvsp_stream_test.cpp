// GVSP sender to receiver over loopback: frames arrive pixel-exact, lost packets come back
// through resends, and every way a block can end gives its documented status.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "GvspLoop.h"
#include "NetCounters.h"

using namespace ky::gev;
using namespace ky::gev::test;

namespace {

// One stream shape: pixel format, frame size, packet size, id width and first block id.
// learnPacketSize defaults to false, so cases written with six values tell the receiver the packet
// size.
struct StreamCase
{
    uint32_t pixelFormat;
    uint32_t width;
    uint32_t height;
    uint32_t packetSize;
    bool extendedIds;
    uint64_t firstBlockId;
    bool learnPacketSize = false;  // the receiver is not told the packet size
};

// gtest's ASSERT macros return from the function they sit in. In this void helper, a failed send
// ends only the helper, and the calling test goes on to its later checks.
void SendFrame(GvspLoop &loop, uint64_t blockId, const std::vector<uint8_t> &frame, const GvspLeader &leader)
{
    ASSERT_TRUE(loop.SendFrame(blockId, frame, leader).IsOK());
}

}  // namespace

TEST(GvspStream, FramesArrivePixelExact)
{
    // The cases span tiny to multi-megabyte frames, standard and extended ids, packet sizes from
    // 1500 to 16000, and receivers that are told or must learn the packet size.
    const StreamCase cases[] = {
        {KyPixelMono8, 64, 48, 1500, false, 1},
        {KyPixelBayerRG8, 640, 480, 1500, false, 65534},  // block ids wrap past 0xFFFF to 1
        {KyPixelMono8, 2448, 2048, 9000, false, 10},
        {KyPixelBayerRG8, 1000, 777, 9000, true, 0x100000000ull},
        {KyPixelMono8, 1920, 1080, 16000, true, 5},  // jumbo packets on loopback
        {KyPixelMono16, 333, 111, 1500, true, 1, true},
        {KyPixelMono8, 100, 1, 1500, false, 1, true},  // one data packet
        {KyPixelBayerRG8, 2448, 2048, 9000, false, 1, true},
    };
    for (const auto &c : cases) {
        // Every case is repeated for each transfer in ALL_TRANSFERS, each time with a fresh loop
        // and fresh destinations.
        for (Transfer transfer : ALL_TRANSFERS) {
            SCOPED_TRACE(testing::Message()
                         << c.width << "x" << c.height << " packet " << c.packetSize
                         << (c.extendedIds ? " extended " : " standard ") << TransferName(transfer));
            GvspLoop loop;
            GvspSenderConfig sc;
            sc.packetSize = c.packetSize;
            sc.extendedIds = c.extendedIds;
            GvspReceiverConfig rc;
            SetTransfer(transfer, sc, rc);
            // A packet size of zero makes the receiver learn the packet size from the stream
            // itself.
            rc.packetSize = c.learnPacketSize ? 0 : c.packetSize;
            ASSERT_TRUE(loop.Open(sc, rc).IsOK());
            // Bytes per pixel are bits 16..23 of the pixel format divided by 8. A format carrying
            // 16 there at 333x111 needs 333*111*2 = 73926 bytes.
            const size_t size =
                static_cast<size_t>(c.width) * c.height * (((c.pixelFormat >> 16) & 0xFF) / 8);
            const int frames = 3;
            // Each destination is 100 bytes longer than the payload and prefilled with 0xEE, so
            // any write past the payload shows at index size.
            std::vector<std::vector<uint8_t>> destinations(frames, std::vector<uint8_t>(size + 100, 0xEE));
            for (int f = 0; f < frames; ++f)
                ASSERT_TRUE(
                    loop.receiver.QueueBlock(destinations[f].data(), destinations[f].size(), &destinations[f])
                        .IsOK());
            // The tests run with the network privileges of their namespace: the destinations make the ring.
            EXPECT_EQ(loop.receiver.UsesPacketRing(), transfer == Transfer::Ring);
            uint64_t blockId = c.firstBlockId;
            std::vector<uint64_t> sentIds;
            for (int f = 0; f < frames; ++f) {
                SendFrame(loop, blockId, Pattern(size, f),
                          ImageLeader(c.pixelFormat, c.width, c.height, 1000 + f));
                sentIds.push_back(blockId);
                // Standard ids are 16-bit and skip 0, so a start of 65534 gives 65534, 65535, 1.
                // Extended ids simply count on, as from 0x100000000.
                blockId = (!c.extendedIds && blockId == 0xFFFF) ? 1 : blockId + 1;
            }
            for (int f = 0; f < frames; ++f) {
                GvspCompletedBlock block;
                ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
                EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
                EXPECT_TRUE(block.Result().IsOK());
                EXPECT_EQ(block.cookie, &destinations[f]);
                EXPECT_EQ(block.blockId, sentIds[f]);
                EXPECT_EQ(block.leader.pixelFormat, c.pixelFormat);
                EXPECT_EQ(block.leader.sizeX, c.width);
                EXPECT_EQ(block.leader.sizeY, c.height);
                EXPECT_EQ(block.leader.timestamp, 1000u + f);
                EXPECT_EQ(block.trailer.sizeY, c.height);
                // Both sizes must equal the exact frame size, not the 100-byte-larger destination.
                EXPECT_EQ(block.payloadSize, size);
                EXPECT_EQ(block.filledSize, size);
                EXPECT_TRUE(block.missing.empty());
                const std::vector<uint8_t> expected = Pattern(size, f);
                EXPECT_EQ(0, std::memcmp(destinations[f].data(), expected.data(), size)) << "frame " << f;
                EXPECT_EQ(destinations[f][size], 0xEE) << "nothing written past the payload";
            }
            const GvspReceiverCounters counters = loop.receiver.Counters();
            EXPECT_EQ(counters.blocksCompleted, 3u);
            EXPECT_EQ(counters.blocksFailed, 0u);
            EXPECT_EQ(counters.packetsLost, 0u);
            // A busy machine may drop a packet on the way (then it came again), or a packet may come
            // late after its resend was asked for (then it came twice). Every frame is complete, so
            // every packet sent arrived at least once, and nothing came that was not sent.
            const GvspSenderCounters sent = loop.sender.Counters();
            EXPECT_GE(counters.packetsReceived, sent.packetsSent);
            EXPECT_LE(counters.packetsReceived, sent.packetsSent + sent.packetsResent);
            EXPECT_LE(counters.resendPacketsReceived, sent.packetsResent);
            EXPECT_LE(sent.resendRequests, counters.resendRequests)
                << "the sender heard only what the receiver asked";
            // With no resend request nothing can be resent, so received and sent counts must match
            // exactly.
            if (counters.resendRequests == 0) {
                EXPECT_EQ(sent.packetsResent, 0u);
                EXPECT_EQ(counters.packetsReceived, sent.packetsSent);
            }
            // A block longer than one read batch is aimed at its destination after its first batch.
            if (transfer == Transfer::InPlace && counters.packetsReceived > 3 * 128) {
                EXPECT_GT(counters.packetsInPlace, 0u);
            }
            // Only the InPlace transfer may place packets straight into the destination.
            if (transfer != Transfer::InPlace) {
                EXPECT_EQ(counters.packetsInPlace, 0u);
            }
        }
    }
}

// A camera streams on whether or not anyone listens: the host's port-unreachable answers while
// the receiver is away fail no send, and a new destination gets the next frame whole.
TEST(GvspStream, TheStreamGoesOnWhileNoOneListensAndFollowsANewDestination)
{
    GvspLoop loop;
    GvspSenderConfig sc;
    GvspReceiverConfig rc;
    SetTransfer(Transfer::Plain, sc, rc);
    ASSERT_TRUE(loop.Open(sc, rc).IsOK());
    const uint32_t width = 640, height = 480;
    std::vector<uint8_t> first(width * height);
    ASSERT_TRUE(loop.receiver.QueueBlock(first.data(), first.size(), nullptr).IsOK());
    SendFrame(loop, 1, Pattern(first.size(), 1), ImageLeader(KyPixelMono8, width, height, 1));
    GvspCompletedBlock block;
    ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.status, GvspBlockStatus::Complete);

    // Snapshot of the host's ICMP destination-unreachable count, taken before the receiver's port
    // closes.
    const uint64_t unreachable = SnmpCounter("Icmp", "InDestUnreachs");
    // The sender keeps its destination while the receiver's port closes, so blocks 2..4 go to a
    // port that nobody holds.
    loop.receiver.Close();
    for (uint64_t id = 2; id <= 4; ++id)
        SendFrame(loop, id, Pattern(first.size(), static_cast<uint32_t>(id)),
                  ImageLeader(KyPixelMono8, width, height, id));
    // The count rising shows that the host refused the packets. sendErrors staying zero shows that
    // the sender did not turn those refusals into failed sends.
    EXPECT_GT(SnmpCounter("Icmp", "InDestUnreachs"), unreachable) << "the host answered no packet";
    EXPECT_EQ(loop.sender.Counters().sendErrors, 0u);

    GvspReceiver other;
    rc.localAddress = "127.0.0.1";
    ASSERT_TRUE(other.Open(rc, [](uint64_t, uint32_t, uint32_t) {}).IsOK());
    ASSERT_NE(other.LocalPort(), 0);
    ASSERT_TRUE(loop.sender.SetDestination("127.0.0.1", other.LocalPort()).IsOK());
    std::vector<uint8_t> last(width * height);
    ASSERT_TRUE(other.QueueBlock(last.data(), last.size(), nullptr).IsOK());
    // Block 5 follows ids 2..4, which nobody received, yet it must still arrive complete and exact
    // at the new destination.
    SendFrame(loop, 5, Pattern(last.size(), 5), ImageLeader(KyPixelMono8, width, height, 5));
    ASSERT_TRUE(other.WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
    EXPECT_EQ(block.blockId, 5u);
    EXPECT_EQ(last, Pattern(last.size(), 5));
}

TEST(GvspStream, DroppedPacketsComeBackThroughResends)
{
    // Each case picks a packet size, an id width, whether the receiver knows the packet size, and
    // a transfer. The learnt packet size is tried with Offload, InPlace and Ring.
    const struct
    {
        uint32_t packetSize;
        bool extendedIds;
        bool receiverKnowsPacketSize;
        Transfer transfer;
    } cases[] = {{1500, false, true, Transfer::Offload}, {9000, false, true, Transfer::Offload},
                 {9000, true, true, Transfer::Plain},    {1500, false, false, Transfer::Offload},
                 {1500, false, true, Transfer::InPlace}, {9000, true, false, Transfer::InPlace},
                 {1500, false, true, Transfer::Ring},    {9000, true, false, Transfer::Ring}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.packetSize << (c.extendedIds ? " extended" : "")
                     << (c.receiverKnowsPacketSize ? " " : " learnt ") << TransferName(c.transfer));
        GvspLoop loop;
        GvspSenderConfig sc;
        sc.packetSize = c.packetSize;
        sc.extendedIds = c.extendedIds;
        // The sender's resendCacheBlocks is set to 16, above the 12 frames this case sends.
        sc.resendCacheBlocks = 16;
        GvspReceiverConfig rc;
        SetTransfer(c.transfer, sc, rc);
        rc.packetSize = c.receiverKnowsPacketSize ? c.packetSize : 0;
        // A 10 ms resend timeout with up to 10 rounds lets recovery finish well inside WAIT_MS.
        rc.resendTimeoutMs = 10;
        rc.maxResendRounds = 10;
        ASSERT_TRUE(loop.Open(sc, rc).IsOK());
        loop.sender.SetTestDropFraction(0.03, 1234);
        const uint32_t width = 800, height = 600;
        const int frames = 12;
        std::vector<std::vector<uint8_t>> destinations(frames, std::vector<uint8_t>(width * height));
        for (auto &d : destinations)
            ASSERT_TRUE(loop.receiver.QueueBlock(d.data(), d.size(), nullptr).IsOK());
        // All 12 frames are sent before any wait, and the 12 destinations queued above hold them
        // all.
        for (int f = 0; f < frames; ++f)
            SendFrame(loop, f + 1, Pattern(width * height, f),
                      ImageLeader(KyPixelBayerRG8, width, height, f));
        uint32_t recovered = 0;
        for (int f = 0; f < frames; ++f) {
            GvspCompletedBlock block;
            ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
            EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
            // The frame index comes from the block id (ids start at 1), not from f, and is checked
            // to be in range before it selects the expected pattern.
            const int frame = static_cast<int>(block.blockId) - 1;
            ASSERT_GE(frame, 0);
            ASSERT_LT(frame, frames);
            const std::vector<uint8_t> expected = Pattern(width * height, frame);
            EXPECT_EQ(0, std::memcmp(block.data, expected.data(), expected.size())) << "frame " << frame;
            // Resent packets come only for ranges this block asked for (a range "to the end"
            // counts as one requested packet however many it brings).
            if (block.stats.packetsRecovered > 0) {
                EXPECT_GT(block.stats.resendGroupsRequested, 0u);
            }
            recovered += block.stats.packetsRecovered;
        }
        const GvspSenderCounters sent = loop.sender.Counters();
        const GvspReceiverCounters counters = loop.receiver.Counters();
        EXPECT_GT(sent.packetsDroppedOnPurpose, 0u);
        EXPECT_GT(counters.resendRequests, 0u);
        // Each deliberate drop needs at least one resent packet to arrive, so resent arrivals can
        // exceed drops but never fall short.
        EXPECT_GE(counters.resendPacketsReceived, sent.packetsDroppedOnPurpose);
        // The per-block recovered counts, summed, must equal the receiver's total of resent
        // packets received.
        EXPECT_EQ(recovered, counters.resendPacketsReceived);
        EXPECT_GT(sent.packetsResent, 0u);
        EXPECT_EQ(counters.blocksCompleted, static_cast<uint64_t>(frames));
        EXPECT_EQ(counters.packetsLost, 0u);
    }
}

TEST(GvspStream, OtherPayloadTypesTravelWhole)
{
    const uint16_t image = static_cast<uint16_t>(GvspPayloadType::Image);
    const uint16_t raw = static_cast<uint16_t>(GvspPayloadType::RawData);
    const uint16_t chunk = static_cast<uint16_t>(GvspPayloadType::ChunkData);
    const struct
    {
        uint16_t payloadType;
        size_t size;
        uint32_t trailerSizeY;
        uint32_t chunkLayoutId;
    } cases[] = {
        {raw, 10000, 0, 0},
        {chunk, 3000, 3000, 0},
        {static_cast<uint16_t>(image | GVSP_PAYLOAD_TYPE_EXTENDED_CHUNK_MASK), 64 * 48 + 40, 48, 0xABCD},
        {static_cast<uint16_t>(raw | GVSP_PAYLOAD_TYPE_EXTENDED_CHUNK_MASK), 5000, 0, 7},
        {image, 0, 0, 0},  // an empty block: leader and trailer only
    };
    GvspLoop loop;
    ASSERT_TRUE(loop.Open(GvspSenderConfig(), GvspReceiverConfig()).IsOK());
    // One 20000-byte destination is large enough for the biggest case (10000 bytes). It is
    // requeued for each case once the previous block has come back.
    std::vector<uint8_t> memory(20000);
    uint64_t blockId = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payloadType);
        ASSERT_TRUE(loop.receiver.QueueBlock(memory.data(), memory.size(), nullptr).IsOK());
        // The pattern is seeded with the block id, so leftover bytes from an earlier case would
        // not match.
        const std::vector<uint8_t> payload = Pattern(c.size, static_cast<uint32_t>(blockId));
        GvspOutgoingBlock block;
        block.blockId = blockId;
        // The leader is filled field by field: payload type, sizeY and payloadSize vary per case,
        // while width, format and timestamp stay fixed.
        block.leader.payloadType = c.payloadType;
        block.leader.sizeX = 64;
        block.leader.sizeY = c.trailerSizeY;
        block.leader.pixelFormat = KyPixelMono8;
        block.leader.payloadSize = c.size;
        block.leader.timestamp = 99;
        block.data = payload.data();
        block.size = payload.size();
        block.chunkLayoutId = c.chunkLayoutId;
        ASSERT_TRUE(loop.sender.SendBlock(block).IsOK());
        GvspCompletedBlock out;
        ASSERT_TRUE(loop.receiver.WaitForBlock(out, WAIT_MS).IsOK());
        EXPECT_EQ(out.status, GvspBlockStatus::Complete) << GvspBlockStatusName(out.status);
        EXPECT_EQ(out.blockId, blockId);
        EXPECT_EQ(out.leader.payloadType, c.payloadType);
        EXPECT_EQ(out.trailer.payloadType, c.payloadType);
        EXPECT_EQ(out.trailer.sizeY, c.trailerSizeY);
        EXPECT_EQ(out.trailer.chunkLayoutId, c.chunkLayoutId);
        EXPECT_EQ(out.leader.timestamp, 99u);
        EXPECT_EQ(out.payloadSize, c.size);
        // The empty block has no bytes to compare, so memory is checked only when a payload was
        // sent.
        if (c.size > 0) {
            EXPECT_EQ(0, std::memcmp(memory.data(), payload.data(), c.size));
        }
        ++blockId;
    }
}
