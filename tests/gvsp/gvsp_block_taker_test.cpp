// GvspReceiver's block taker: every block that ends goes to it on the receive thread, in the
// order the blocks end, those that ended before it was set and those aborted on another thread
// included, and none to WaitForBlock; once it is cleared, WaitForBlock has them again.
#include <gtest/gtest.h>

#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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
