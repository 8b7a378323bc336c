// GvspReceiver's block taker: every block that ends goes to it on the receive thread, in the
// order the blocks end, those that ended before it was set and those aborted on another thread
// included, and none to WaitForBlock; once it is cleared, WaitForBlock has them again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GvspJunk.h"
#include "GvspLoop.h"

using namespace ky::gev;
using namespace ky::gev::test;

namespace {

constexpr uint32_t WIDTH = 320, HEIGHT = 240, SIZE = WIDTH * HEIGHT;

struct Taken
{
    uint64_t blockId;
    GvspBlockStatus status;
    void *cookie;
    pid_t thread;
};

}  // namespace

TEST(GvspBlockTaker, TakesEveryBlockInOrderOnTheReceiveThread)
{
    // Before the receiver: the taker may run until the receiver is gone.
    std::mutex mutex;
    std::vector<Taken> taken;
    GvspLoop loop;
    GvspSenderConfig sc;
    sc.packetSize = 1500;
    GvspReceiverConfig rc;
    rc.packetSize = 1500;
    ASSERT_TRUE(loop.Open(sc, rc).IsOK());
    std::vector<std::vector<uint8_t>> memory(5, std::vector<uint8_t>(SIZE));
    for (auto &m : memory)
        ASSERT_TRUE(loop.receiver.QueueBlock(m.data(), m.size(), &m).IsOK());

    ASSERT_TRUE(loop.camera.SendFrame(1, KyPixelMono8, WIDTH, HEIGHT, 1).IsOK());
    ASSERT_TRUE(WaitUntil([&] { return loop.receiver.Counters().blocksCompleted == 1; }));
    loop.receiver.SetBlockTaker([&](GvspCompletedBlock &&block) {
        std::lock_guard<std::mutex> lock(mutex);
        taken.push_back(
            Taken{block.blockId, block.status, block.cookie, static_cast<pid_t>(syscall(SYS_gettid))});
    });
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return taken.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return count() == 1; })) << "the block that ended before goes too";
    ASSERT_TRUE(loop.camera.SendFrame(2, KyPixelMono8, WIDTH, HEIGHT, 2).IsOK());
    ASSERT_TRUE(loop.camera.SendFrame(3, KyPixelMono8, WIDTH, HEIGHT, 3).IsOK());
    ASSERT_TRUE(WaitUntil([&] { return count() == 3; }));
    loop.receiver.Abort();  // on this thread: the two destinations left go aborted
    ASSERT_TRUE(WaitUntil([&] { return count() == 5; }));
    GvspCompletedBlock none;
    EXPECT_EQ(loop.receiver.WaitForBlock(none, 0).GetCode(), KY_TIMEOUT);
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < taken.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(taken[i].cookie, &memory[i]);
            EXPECT_EQ(taken[i].blockId, i < 3 ? i + 1 : 0u);
            EXPECT_EQ(taken[i].status, i < 3 ? GvspBlockStatus::Complete : GvspBlockStatus::Aborted);
            EXPECT_EQ(taken[i].thread, loop.receiver.ReceiveThreadId());
        }
    }

    loop.receiver.SetBlockTaker(nullptr);
    ASSERT_TRUE(loop.receiver.QueueBlock(memory[0].data(), SIZE, &memory[0]).IsOK());
    ASSERT_TRUE(loop.camera.SendFrame(4, KyPixelMono8, WIDTH, HEIGHT, 4).IsOK());
    GvspCompletedBlock block;
    ASSERT_TRUE(loop.receiver.WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.blockId, 4u);
    EXPECT_EQ(block.status, GvspBlockStatus::Complete);
    EXPECT_EQ(count(), 5u);
}

// A receive thread kept off the processor longer than a learnt port's silence (held in its block
// taker here, as a busy machine holds it) finds, when it reads again, a stranger's datagrams from
// another port of the camera's address queued before the camera's: the camera never fell silent,
// as its packets waited in the queue, so the stranger learns nothing and every frame the camera
// sent meanwhile comes whole. On the packet ring the filter keeps the stranger out in any case.
TEST(GvspBlockTaker, AReceiverHeldLongerThanTheSilenceKeepsTheCamerasLearntPort)
{
    constexpr uint32_t W = 64, H = 32;
    constexpr uint64_t MOST = 200;  // destinations: more than the camera sends while held
    for (const Transfer transfer : {Transfer::Plain, Transfer::Ring}) {
        SCOPED_TRACE(TransferName(transfer));
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = false, held = false, released = false;
        std::vector<GvspCompletedBlock> taken;
        GvspLoop loop;
        GvspSenderConfig sc;
        sc.packetSize = 576;
        GvspReceiverConfig rc;
        rc.packetSize = 576;
        rc.sourceAddress = "127.0.0.1";  // the port is learnt from the traffic
        rc.resendEnabled = false;
        SetTransfer(transfer, sc, rc);
        ASSERT_TRUE(loop.Open(sc, rc).IsOK());
        std::vector<std::vector<uint8_t>> memory(MOST, std::vector<uint8_t>(W * H));
        for (auto &m : memory)
            ASSERT_TRUE(loop.receiver.QueueBlock(m.data(), m.size(), &m).IsOK());
        if (transfer == Transfer::Ring && !loop.receiver.UsesPacketRing())
            continue;  // no packet sockets for this process
        loop.receiver.SetBlockTaker([&](GvspCompletedBlock &&block) {
            std::unique_lock<std::mutex> lock(mutex);
            taken.push_back(std::move(block));
            if (!armed)
                return;
            armed = false;
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        // Released on every way out: the receiver's close joins the thread.
        struct Release
        {
            std::mutex &mutex;
            std::condition_variable &changed;
            bool &released;
            ~Release()
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
                changed.notify_all();
            }
        } release{mutex, changed, released};
        const auto count = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return taken.size();
        };
        uint64_t block = 1;
        ASSERT_TRUE(loop.camera.SendFrame(block, KyPixelMono8, W, H, 1).IsOK());
        ASSERT_TRUE(WaitUntil([&] { return count() == 1; })) << "the camera's port was not learnt";
        {
            std::unique_lock<std::mutex> lock(mutex);
            armed = true;
        }
        ++block;
        ASSERT_TRUE(loop.camera.SendFrame(block, KyPixelMono8, W, H, 2).IsOK());
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return held; }));
        }
        const auto heldAt = std::chrono::steady_clock::now();
        // Two datagrams of the stranger in order, first in the queue, then the camera goes on.
        UdpSocket stranger;
        ASSERT_TRUE(stranger.Open("127.0.0.1", 0).IsOK());
        std::vector<uint8_t> packet(200, 0x5A);
        for (uint32_t id = 1; id <= 2; ++id) {
            GvspPayloadHeader(packet, 0x8000, id);
            ASSERT_EQ(stranger.SendTo(packet.data(), packet.size(), 0x7F000001, loop.receiver.LocalPort()),
                      static_cast<ssize_t>(packet.size()));
        }
        const auto silence = std::chrono::milliseconds(GvspReceiver::LEARNT_PORT_SILENCE_MS + 300);
        while (std::chrono::steady_clock::now() - heldAt < silence && block < MOST) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a camera's pace
            ++block;
            ASSERT_TRUE(
                loop.camera.SendFrame(block, KyPixelMono8, W, H, static_cast<uint32_t>(block)).IsOK());
        }
        ASSERT_GT(block, 20u) << "the camera sent too little while the receiver was held";
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        EXPECT_TRUE(WaitUntil([&] { return count() >= block; })) << count() << " of " << block << " blocks";
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < taken.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(taken[i].blockId, i + 1);
            EXPECT_EQ(taken[i].status, GvspBlockStatus::Complete);
        }
        EXPECT_EQ(loop.receiver.Counters().packetsForeign, transfer == Transfer::Ring ? 0u : 2u);
    }
}
