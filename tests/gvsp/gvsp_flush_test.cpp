// GvspReceiver::Flush drops the block being assembled: its destination takes the next block, and
// what comes late of the dropped block is ignored.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "GvspLoop.h"

using namespace ky::gev;
using namespace ky::gev::test;

// Uses a bare receiver and hand-built packets, so the test decides exactly which packets of which
// block arrive, and when.
TEST(GvspFlush, TheBlockInProgressGivesItsDestinationToTheNextBlock)
{
    GvspReceiver receiver;
    // Flushing a receiver that was never opened is refused with KY_STATE_ERROR.
    EXPECT_EQ(receiver.Flush().GetCode(), KY_STATE_ERROR) << "closed";
    GvspReceiverConfig config;
    config.packetSize = 1500;
    config.resendEnabled = false;
    config.blockTimeoutMs = 600000;  // the block in progress stays until the flush
    ASSERT_TRUE(receiver.Open(config, nullptr).IsOK());
    std::vector<uint8_t> memory(4000, 0);
    int cookie = 0;
    // Only one destination is queued, so block 4 can complete only in the one that the flush gave
    // back.
    ASSERT_TRUE(receiver.QueueBlock(memory.data(), memory.size(), &cookie).IsOK());

    UdpSocket socket;
    ASSERT_TRUE(socket.Open("127.0.0.1", 0).IsOK());
    uint8_t packet[1500];
    auto send = [&](size_t size) {
        ASSERT_EQ(socket.SendTo(packet, size, 0x7F000001, receiver.LocalPort()), static_cast<ssize_t>(size));
    };
    // A block of 2 data packets of 1464 bytes: `first` up to `last` of leader (0), data (1, 2)
    // and trailer (3), the data bytes all `fill`.
    auto sendBlock = [&](uint64_t blockId, uint32_t first, uint32_t last, uint8_t fill) {
        // 1464 bytes is the payload per packet at a packet size of 1500, so two data packets carry
        // 2928 bytes, within the 4000-byte memory.
        const std::vector<uint8_t> line(1464, fill);
        for (uint32_t id = first; id <= last; ++id) {
            GvspHeader h;
            h.blockId = blockId;
            h.packetId = id;
            if (id == 0) {
                h.format = GvspPacketFormat::Leader;
                send(GvspBuildLeader(packet, sizeof packet, h, ImageLeader(KyPixelMono8, 1464, 2, blockId)));
            } else if (id == 3) {
                h.format = GvspPacketFormat::Trailer;
                GvspTrailer trailer;
                trailer.sizeY = 2;
                send(GvspBuildTrailer(packet, sizeof packet, h, trailer));
            } else {
                h.format = GvspPacketFormat::Payload;
                send(GvspBuildPayload(packet, sizeof packet, h, line.data(), line.size()));
            }
        }
    };
    // Sends only the leader and the first data packet of block 3. The wait on packetsReceived
    // makes sure the flush finds that block in progress, not still in the socket.
    sendBlock(3, 0, 1, 0x11);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Counters().packetsReceived >= 2; }));
    ASSERT_TRUE(receiver.Flush().IsOK());
    EXPECT_EQ(receiver.QueuedCount(), 1u) << "the destination is queued again";
    // These packets belong to the dropped block and arrive after the flush; packetsLate counts
    // them, and none of them may land in memory.
    sendBlock(3, 2, 3, 0x11);  // the rest of the dropped block
    sendBlock(4, 0, 3, 0x22);
    GvspCompletedBlock block;
    ASSERT_TRUE(receiver.WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.blockId, 4u);
    EXPECT_EQ(block.status, GvspBlockStatus::Complete) << GvspBlockStatusName(block.status);
    EXPECT_EQ(block.cookie, &cookie);
    // The first byte and byte 2927, the last byte of the second data packet, both read 0x22: block
    // 4's data replaced block 3's 0x11 bytes.
    EXPECT_EQ(memory[0], 0x22);
    EXPECT_EQ(memory[2927], 0x22);
    EXPECT_GE(receiver.Counters().packetsLate, 2u) << "block 3's packets after the flush";
    EXPECT_EQ(receiver.WaitForBlock(block, 0).GetCode(), KY_TIMEOUT) << "block 3 is never handed out";
}

// A flush waits for the receive thread a bounded time: held up (here in its block taker), it
// answers KY_TIMEOUT, and the flush is called off, so that the frame sent meanwhile (the start of
// an acquisition) is not dropped once the thread comes back.
TEST(GvspFlush, AReceiveThreadHeldUpLeavesTheFlushCalledOff)
{
    // Runs once for each transfer; SetTransfer is applied before packetSize is set on the
    // receiver.
    for (const Transfer transfer : {Transfer::Plain, Transfer::Ring}) {
        SCOPED_TRACE(TransferName(transfer));
        GvspLoop loop;
        GvspSenderConfig sc;
        sc.packetSize = 1500;
        GvspReceiverConfig rc;
        SetTransfer(transfer, sc, rc);
        rc.packetSize = 1500;
        ASSERT_TRUE(loop.Open(sc, rc).IsOK());
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, release = false;
        std::vector<uint64_t> taken;
        // The taker blocks the receive thread until release is set, and it records only complete
        // blocks. The notify at the end wakes the wait on taken below.
        loop.receiver.SetBlockTaker([&](GvspCompletedBlock &&block) {
            std::unique_lock<std::mutex> lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            if (block.status == GvspBlockStatus::Complete)
                taken.push_back(block.blockId);
            changed.notify_all();
        });
        const uint32_t side = 64;
        std::vector<std::vector<uint8_t>> memory(2, std::vector<uint8_t>(side * side));
        // Two destinations: one is held by frame 1 inside the taker, and the other is left for
        // frame 2.
        for (auto &m : memory)
            ASSERT_TRUE(loop.receiver.QueueBlock(m.data(), m.size(), nullptr).IsOK());
        ASSERT_TRUE(
            loop.SendFrame(1, Pattern(side * side, 1), ImageLeader(KyPixelMono8, side, side, 1)).IsOK());
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return held; }));
        }
        // The flush runs on another thread because this one must still send frame 2 and release
        // the taker. An answer within WAIT_MS counts as the flush having given up on the held
        // receive thread.
        auto flushed = std::async(std::launch::async, [&] { return loop.receiver.Flush(); });
        const bool answered =
            flushed.wait_for(std::chrono::milliseconds(WAIT_MS)) == std::future_status::ready;
        EXPECT_TRUE(answered) << "the flush still waits for the receive thread";
        ASSERT_TRUE(
            loop.SendFrame(2, Pattern(side * side, 2), ImageLeader(KyPixelMono8, side, side, 2)).IsOK());
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
            changed.notify_all();
        }
        // A flush that answered in time must report KY_TIMEOUT. One that only returned after the
        // release may report KY_OK.
        EXPECT_EQ(flushed.get().GetCode(), answered ? KY_TIMEOUT : KY_OK);
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] {
            return taken.size() >= 2;
        })) << "the frame sent after the flush was called off is lost";
        EXPECT_EQ(taken, (std::vector<uint64_t>{1, 2}));
        lock.unlock();
        // mutex, changed and taken are declared after loop, so they are destroyed before it.
        // Clearing the taker here keeps the receive thread from calling a lambda whose captures no
        // longer exist.
        loop.receiver.SetBlockTaker(nullptr);
    }
}
