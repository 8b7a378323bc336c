// Feature reads by name on other threads while the device connects again, which makes its
// features anew: by the main thread (disconnect, connect) and by a link recovery (the link lost,
// a thread woken from OnLinkDisconnected connects until the camera answers). Every read answers
// the value or an error (not connected, the features ended), none reaches a freed feature. Runs
// against a soft device on the loopback adapter, in the test's private network namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ky/device/KyDevice.h"
#include "ky/device/KyDeviceEventSink.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceTestPattern.h"
#include "WaitFor.h"

namespace {

// What a read by name may answer while its device connects again (or its camera is away).
bool Allowed(const KyResult &r)
{
    return r.IsOK() || r.GetCode() == KY_NOT_CONNECTED || r.GetCode() == KY_TIMEOUT ||
           (r.GetCode() == KY_STATE_ERROR &&
            r.GetDescription().str().find("the GenICam features ended") != std::string::npos);
}

// A thread that reads one feature by name until stopped, counting the values read.
class Reader
{
public:
    Reader(KyDevice *device, std::function<KyResult(KyGenParameterArray &)> read)
        : mThread([this, device, read] {
              while (!mStop) {
                  const KyResult r = read(*device->GetParameters());
                  if (r.IsOK())
                      ++mAnswered;
                  else if (!Allowed(r))
                      Wrong(r.GetDescription().str());
              }
          })
    { }
    ~Reader() { Stop(); }
    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    int Answered() const { return mAnswered; }
    std::string Wrong()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWrong;
    }

private:
    void Wrong(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mWrong.empty())
            mWrong = text;
    }
    std::atomic<bool> mStop{false};
    std::atomic<int> mAnswered{0};
    std::mutex mMutex;
    std::string mWrong;
    std::thread mThread;
};

class ReconnectCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.AddStream(&source).IsOK());  // its channel brings Width and PixelFormat
        ASSERT_TRUE(camera.Start("00:00:00:00:00:00").IsOK());
        // A loaded machine may keep the camera from answering the first discovery in time.
        KyResult result;
        ASSERT_TRUE(WaitFor(
            [&] { return (device = KyDevice::CreateAndConnect(KyString("127.0.0.1"), &result)) != nullptr; },
            TestDeadlineMs(20000)))
            << result.GetDescription().str();
        KyGenParameterArray &params = *device->GetParameters();
        ASSERT_TRUE(params.GetIntegerValue("Width", width).IsOK());
        KyString text;
        ASSERT_TRUE(params.GetEnumValue("PixelFormat", text).IsOK());
        format = text.str();
    }
    void TearDown() override { KyDevice::Free(device); }

    // The two readers of the issue: Width as an integer, PixelFormat as its entry's name; each
    // value read must be the camera's.
    std::vector<std::unique_ptr<Reader>> StartReaders()
    {
        std::vector<std::unique_ptr<Reader>> readers;
        readers.push_back(std::make_unique<Reader>(device, [this](KyGenParameterArray &p) {
            int64_t v = 0;
            KyResult r = p.GetIntegerValue("Width", v);
            return r.IsOK() && v != width ? KyResult(KY_GENERIC_ERROR, KyString("Width " + std::to_string(v)))
                                          : r;
        }));
        readers.push_back(std::make_unique<Reader>(device, [this](KyGenParameterArray &p) {
            KyString v;
            KyResult r = p.GetEnumValue("PixelFormat", v);
            return r.IsOK() && v.str() != format
                       ? KyResult(KY_GENERIC_ERROR, KyString("PixelFormat " + v.str()))
                       : r;
        }));
        return readers;
    }
    // Until every reader read a value after `before` (its count then).
    static bool AllAnsweredSince(const std::vector<std::unique_ptr<Reader>> &readers,
                                 const std::vector<int> &before)
    {
        return WaitFor([&] {
            for (size_t i = 0; i < readers.size(); ++i)
                if (readers[i]->Answered() <= before[i])
                    return false;
            return true;
        });
    }
    static std::vector<int> Counts(const std::vector<std::unique_ptr<Reader>> &readers)
    {
        std::vector<int> counts;
        for (const auto &reader : readers)
            counts.push_back(reader->Answered());
        return counts;
    }

    KyStreamingChannelSourceTestPattern source{64, 48, KyPixelMono8, 4, 0.0};
    KySoftDeviceGEV camera;
    KyDevice *device = nullptr;
    int64_t width = 0;
    std::string format;
};

TEST_F(ReconnectCalls, ByNameReadsWhileTheMainThreadConnectsAgain)
{
    constexpr int kCycles = 20;
    auto readers = StartReaders();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // Each reconnect races reads that are under way.
        ASSERT_TRUE(AllAnsweredSince(readers, Counts(readers))) << "cycle " << cycle;
        ASSERT_TRUE(device->Disconnect().IsOK()) << "cycle " << cycle;
        KyResult connected;
        ASSERT_TRUE(WaitFor([&] { return (connected = device->Connect(KyString("127.0.0.1"))).IsOK(); },
                            TestDeadlineMs(20000)))
            << "cycle " << cycle << ": " << connected.GetDescription().str();
    }
    ASSERT_TRUE(AllAnsweredSince(readers, Counts(readers)));
    for (auto &reader : readers) {
        reader->Stop();
        EXPECT_EQ(reader->Wrong(), "");
    }
}

// The usual recovery: OnLinkDisconnected wakes a thread of the program's, which disconnects and
// connects until the camera is back, while the main thread's readers go on. The camera goes
// away twice (its program stops it, and starts it again once the link is known lost).
TEST_F(ReconnectCalls, ByNameReadsWhileALinkRecoveryConnectsAgain)
{
    struct Recovery : KyDeviceEventSink
    {
        std::mutex mutex;
        std::condition_variable lost;
        bool linkLost = false, stop = false;
        std::atomic<int> lostSeen{0}, recovered{0};
        void OnLinkDisconnected(KyDevice *) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            linkLost = true;
            lost.notify_all();
        }
    } recovery;
    ASSERT_TRUE(device->RegisterEventSink(&recovery).IsOK());
    // Unregistered, stopped and joined however the test ends.
    struct Joined
    {
        std::function<void()> stop;
        std::thread thread;
        ~Joined()
        {
            stop();
            thread.join();
        }
    } recoverer{[&] {
                    (void)device->UnregisterEventSink(&recovery);
                    std::lock_guard<std::mutex> lock(recovery.mutex);
                    recovery.stop = true;
                    recovery.lost.notify_all();
                },
                std::thread([&] {
                    std::unique_lock<std::mutex> lock(recovery.mutex);
                    for (;;) {
                        recovery.lost.wait(lock, [&] { return recovery.linkLost || recovery.stop; });
                        if (recovery.stop)
                            return;
                        recovery.linkLost = false;
                        ++recovery.lostSeen;
                        lock.unlock();
                        (void)device->Disconnect();
                        const bool back =
                            WaitFor([&] { return device->Connect(KyString("127.0.0.1")).IsOK(); },
                                    TestDeadlineMs(20000));
                        EXPECT_TRUE(back) << "the camera did not come back";
                        ++recovery.recovered;
                        lock.lock();
                    }
                })};
    auto readers = StartReaders();
    constexpr int kLosses = 2;
    for (int loss = 0; loss < kLosses; ++loss) {
        ASSERT_TRUE(AllAnsweredSince(readers, Counts(readers))) << "loss " << loss;
        // The camera goes away until the link is known lost, then comes back.
        ASSERT_TRUE(camera.Stop().IsOK());
        ASSERT_TRUE(WaitFor([&] { return recovery.lostSeen.load() > loss; }, TestDeadlineMs(20000)))
            << "loss " << loss;
        ASSERT_TRUE(camera.Start("00:00:00:00:00:00").IsOK());
        ASSERT_TRUE(WaitFor([&] { return recovery.recovered.load() > loss; }, TestDeadlineMs(20000)))
            << "loss " << loss;
    }
    ASSERT_TRUE(AllAnsweredSince(readers, Counts(readers)));
    for (auto &reader : readers) {
        reader->Stop();
        EXPECT_EQ(reader->Wrong(), "");
    }
}

}  // namespace
