// Every way a stream hands a buffer back other than whole: aborted (queued or half filled),
// closed, no block in time, a block larger than its buffer, a sender that stops mid-frame, a TCP
// stream whose device went away (which still closes, thread and socket).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "StreamRig.h"

using namespace ky::stream::test;

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kSize = kWidth * kHeight;

// The process's threads.
size_t Threads()
{
    size_t count = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

// The process's open sockets.
size_t Sockets()
{
    size_t count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir)) {
            char target[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
                std::strncmp(target, "socket:", 7) == 0)
                ++count;
        }
        closedir(dir);
    }
    return count;
}

template <class Condition>
bool WaitFor(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

KyResult RetrieveOne(StreamRig &rig, KyBuffer *&buffer)
{
    KyResult operation;
    KyResult result = rig.stream.RetrieveBuffer(&buffer, &operation, kWaitMs);
    EXPECT_TRUE(result.IsOK()) << result.GetDescription().GetAscii();
    return operation;
}

}  // namespace

TEST(StreamEnd, AbortHandsBackQueuedAndHalfFilledBuffers)
{
    StreamRig rig;
    ASSERT_TRUE(rig.Open(1500).IsOK());
    rig.QueueBuffers(3, kSize);
    rig.camera.sender.SetTestStopAfterPackets(20);
    ASSERT_TRUE(rig.camera.SendFrame(1, KyPixelMono8, kWidth, kHeight, 0).IsOK());
    ASSERT_TRUE(rig.stream.AbortQueuedBuffers().IsOK());
    for (int i = 0; i < 3; ++i) {
        KyBuffer *buffer = nullptr;
        EXPECT_EQ(RetrieveOne(rig, buffer).GetCode(), KY_ABORTED);
        EXPECT_NE(buffer, nullptr);
    }
    EXPECT_EQ(rig.stream.GetQueuedBufferCount(), 0u);
    EXPECT_EQ(rig.Integer("AbortedCount"), 3);
    EXPECT_EQ(rig.Integer("ErrorCount"), 0);
}

TEST(StreamEnd, CloseAbortsWhatIsQueued)
{
    StreamRig rig;
    ASSERT_TRUE(rig.Open(1500).IsOK());
    rig.QueueBuffers(2, kSize);
    ASSERT_TRUE(rig.stream.Close().IsOK());
    for (int i = 0; i < 2; ++i) {
        KyBuffer *buffer = nullptr;
        EXPECT_EQ(RetrieveOne(rig, buffer).GetCode(), KY_ABORTED);
    }
    KyBuffer *buffer = nullptr;
    KyResult operation;
    EXPECT_EQ(rig.stream.RetrieveBuffer(&buffer, &operation, 0).GetCode(), KY_NO_MORE_ITEM);
}

TEST(StreamEnd, NoBlockInTimeIsATimeout)
{
    StreamRig rig;
    ASSERT_TRUE(rig.Open(1500).IsOK());
    rig.QueueBuffers(1, kSize);
    KyBuffer *buffer = reinterpret_cast<KyBuffer *>(1);
    KyResult operation;
    KyResult result = rig.stream.RetrieveBuffer(&buffer, &operation, 100);
    EXPECT_EQ(result.GetCode(), KY_TIMEOUT);
    EXPECT_STREQ(result.GetDescription().GetAscii(), "no block ended within 100 ms");
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(rig.stream.GetQueuedBufferCount(), 1u);
}

TEST(StreamEnd, BlockLargerThanItsBuffer)
{
    StreamRig rig;
    ASSERT_TRUE(rig.Open(1500).IsOK());
    const uint32_t small = 10000;
    rig.QueueBuffers(1, small);
    ASSERT_TRUE(rig.camera.SendFrame(1, KyPixelMono8, kWidth, kHeight, 0).IsOK());
    KyBuffer *buffer = nullptr;
    EXPECT_EQ(RetrieveOne(rig, buffer).GetCode(), KY_BUFFER_TOO_SMALL);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetRequiredSize(), kSize);
    EXPECT_LE(buffer->GetAcquiredSize(), small);
    // The image never describes more than the memory holds: its views stay inside it.
    ASSERT_NE(buffer->GetImage(), nullptr);
    EXPECT_LE(buffer->GetImage()->GetImageSize(), buffer->GetSize());
    const std::vector<uint8_t> expected = ky::gev::test::Pattern(kSize, 0);
    EXPECT_EQ(std::memcmp(buffer->GetDataPointer(), expected.data(), buffer->GetAcquiredSize()), 0);
    EXPECT_EQ(rig.Integer("BufferTooSmallCount"), 1);
    EXPECT_EQ(rig.Integer("ErrorCount"), 1);
}

TEST(StreamEnd, SenderStopsMidFrame)
{
    StreamRig rig;
    ASSERT_TRUE(rig.Open(1500).IsOK());
    rig.QueueBuffers(2, kSize);
    rig.camera.sender.SetTestStopAfterPackets(30);
    ASSERT_TRUE(rig.camera.SendFrame(1, KyPixelMono8, kWidth, kHeight, 0).IsOK());
    KyBuffer *buffer = nullptr;
    KyResult operation = RetrieveOne(rig, buffer);
    // The sender no longer holds the block: it answers the resend requests that it cannot.
    EXPECT_EQ(operation.GetCode(), KY_MISSING_PACKETS) << operation.GetDescription().GetAscii();
    ASSERT_NE(buffer, nullptr);
    EXPECT_GT(buffer->GetLostPacketCount(), 0u);
    uint32_t groups = 0;
    EXPECT_TRUE(buffer->GetMissingPacketIdsCount(groups).IsOK());
    EXPECT_GT(groups, 0u);
    // The stream goes on with the next whole block.
    ASSERT_TRUE(rig.camera.SendFrame(2, KyPixelMono8, kWidth, kHeight, 1).IsOK());
    EXPECT_TRUE(RetrieveOne(rig, buffer).IsOK());
    EXPECT_TRUE(HoldsPattern(*buffer, kSize, 1));
    EXPECT_EQ(rig.Integer("MissingPacketsCount"), 1);
    EXPECT_EQ(rig.Integer("BlockCount"), 1);
}

// A listener stands in for a device with the TCP transport: it takes the stream's connection and
// goes away. The stream counts as closed; Close still ends its receive thread and its socket, and
// answers success. A second Close has nothing left to end.
TEST(StreamEnd, TcpStreamWhoseDeviceWentAwayCloses)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ky::gev::GVCP_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    KyStreamGEV stream;
    ASSERT_TRUE(
        stream.GetParameters()->SetIntegerValue(KyString("DataReceiverType"), KyDataReceiverTypeTCP).IsOK());
    const size_t threads = Threads();
    const size_t sockets = Sockets();
    ASSERT_TRUE(stream.Open(KyString(kCameraAddress)).IsOK());
    EXPECT_GT(Threads(), threads);
    EXPECT_GT(Sockets(), sockets);
    const int device = accept(listener, nullptr, nullptr);
    ASSERT_GE(device, 0);
    close(device);
    ASSERT_TRUE(WaitFor([&] { return !stream.IsOpen(); }));
    const KyResult closed = stream.Close();
    EXPECT_TRUE(closed.IsOK()) << closed.GetDescription().GetAscii();
    EXPECT_TRUE(WaitFor([&] { return Threads() == threads; })) << Threads() << " threads";
    EXPECT_EQ(Sockets(), sockets);
    EXPECT_EQ(stream.Close().GetCode(), KY_NOT_CONNECTED);
    close(listener);
}
