// Loading a parameter array anew while other threads call its features: the reload ends the old
// features, tells the SDK's hook, waits for the calls in progress on them, and only then frees
// them; a call that comes meanwhile is refused with KY_STATE_ERROR; a by-name call finds and
// calls its feature as one call. No network: the node map's port is memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ky/base/KyLogDispatcher.h"
#include "ky/base/KyLogSink.h"
#include "ky/genicam/KyGenEventSink.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/ObjectEnds.h"
#include "MemoryPort.h"
#include "WaitFor.h"

using ky::base::ObjectEnds;

namespace {

const char *const kEndedText = "the GenICam features ended";

bool IsEnded(const KyResult &r)
{
    return r.GetCode() == KY_STATE_ERROR && r.GetDescription().str().find(kEndedText) != std::string::npos;
}

// Runs f on a thread of its own and waits for it, bounded: a test whose fault is a deadlock ends
// with a message instead of hanging (the stuck thread cannot be joined, so the program exits).
void Bounded(const char *what, const std::function<void()> &f)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        f();
        done = true;
    });
    if (!WaitFor([&] { return done.load(); })) {
        std::fprintf(stderr, "%s never returned (deadlock)\n", what);
        std::_Exit(1);
    }
    thread.join();
}

// The SDK's hook, as a binding installs it: whatever the test puts here runs on the reloading
// thread, for each announcement.
std::function<void(ObjectEnds::Cause)> gOnEnds;

void TestHook(const void *const *, size_t, ObjectEnds::Cause cause)
{
    if (gOnEnds)
        gOnEnds(cause);
}

// Log records of the genicam category.
struct GenICamRecords : KyLogSink
{
    std::mutex mutex;
    std::vector<std::string> messages;
    void Log(KyLogLevelEnum, const char *category, uint32_t, const char *, const char *,
             const char *message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::string(category) == "genicam")
            messages.push_back(message);
    }
    bool Has(const std::string &part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string &m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

class Reload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        port.Put32(0x00, 640);         // Width
        port.Put32(0x04, 480);         // Height
        port.Put32(0x08, 0x01080001);  // PixelFormat Mono8
        xml = ReadTestFile("features.xml");
        ASSERT_TRUE(params.Load(KyString(xml), &port).IsOK());
        ObjectEnds::SetHook(&TestHook);
        ASSERT_TRUE(KyLogDispatcher::AddSink(&records).IsOK());
    }
    void TearDown() override
    {
        EXPECT_TRUE(KyLogDispatcher::RemoveSink(&records).IsOK());
        ObjectEnds::SetHook(nullptr);
        gOnEnds = nullptr;
    }
    KyResult LoadAgain() { return params.Load(KyString(xml), &port); }

    MemoryPort port;
    KyGenParameterArray params;
    std::string xml;
    GenICamRecords records;
};

// By-name calls on two threads while the main thread loads the array anew again and again: each
// answers the value, or KY_STATE_ERROR while the features end; none reaches a freed feature.
TEST_F(Reload, ByNameCallsWhileTheArrayIsLoadedAgain)
{
    struct Reader
    {
        const char *name;
        std::function<KyResult(KyGenParameterArray &)> call;
        std::atomic<int> answered{0};
        std::atomic<int> refused{0};
        std::string wrong{};  // the first unexpected answer
    };
    Reader readers[] = {
        {"GetIntegerValue Width",
         [](KyGenParameterArray &p) {
             int64_t v = 0;
             KyResult r = p.GetIntegerValue("Width", v);
             return r.IsOK() && v != 640 ? KyResult(KY_GENERIC_ERROR, KyString("Width " + std::to_string(v)))
                                         : r;
         }},
        {"GetEnumValue PixelFormat",
         [](KyGenParameterArray &p) {
             KyString v;
             KyResult r = p.GetEnumValue("PixelFormat", v);
             return r.IsOK() && v.str() != "Mono8"
                        ? KyResult(KY_GENERIC_ERROR, KyString("PixelFormat " + v.str()))
                        : r;
         }},
        {"GetIntegerRange Width",
         [](KyGenParameterArray &p) {
             int64_t lo = 0, hi = 0;
             KyResult r = p.GetIntegerRange("Width", lo, hi);
             return r.IsOK() && (lo != 16 || hi != 4096)
                        ? KyResult(KY_GENERIC_ERROR, KyString("Width's range"))
                        : r;
         }},
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (Reader &reader : readers)
        threads.emplace_back([&] {
            while (!stop) {
                const KyResult r = reader.call(params);
                if (r.IsOK())
                    ++reader.answered;
                else if (IsEnded(r))
                    ++reader.refused;
                else if (reader.wrong.empty())
                    reader.wrong = r.GetDescription().str();
            }
        });
    // Reloads until every reader was answered a few times after the first hundred, each a race.
    constexpr int kReloads = 300;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(120000));
    int answeredAt[3] = {};
    bool raced = false;
    for (int reloads = 1; !raced && std::chrono::steady_clock::now() < deadline; ++reloads) {
        const KyResult r = LoadAgain();
        if (!r.IsOK()) {
            ADD_FAILURE() << r.GetDescription().str();
            break;
        }
        if (reloads == 100)
            for (int i = 0; i < 3; ++i)
                answeredAt[i] = readers[i].answered;
        raced = reloads >= kReloads;
        for (int i = 0; i < 3 && raced; ++i)
            raced = readers[i].answered >= answeredAt[i] + 3;
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    EXPECT_TRUE(raced) << "the readers were not answered between the reloads";
    for (Reader &reader : readers)
        EXPECT_EQ(reader.wrong, "") << reader.name;
    int64_t width = 0;
    EXPECT_TRUE(params.GetIntegerValue("Width", width).IsOK());
    EXPECT_EQ(width, 640);
}

// An update callback runs inside the write that caused it; a reload meanwhile ends the features
// (later calls are refused, from the hook's thread too) and waits until the callback returned
// before it frees the feature the callback was handed.
TEST_F(Reload, ALoadWaitsForTheCallsInProgressOnTheFeatures)
{
    KyGenInteger *width = params.GetInteger("Width");
    ASSERT_NE(width, nullptr);
    struct BlockingSink : KyGenEventSink
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, release = false, returned = false;
        KyResult nameAfterEnd;
        void OnParameterUpdate(KyGenParameter *parameter) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            KyString name;
            nameAfterEnd = parameter->GetName(name);  // the feature still lives, ended
            returned = true;
        }
    } sink;
    ASSERT_TRUE(width->RegisterEventSink(&sink).IsOK());

    KyResult set;
    std::thread writer([&] { set = params.SetIntegerValue("Width", 64); });
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        ASSERT_TRUE(sink.changed.wait_for(lock, std::chrono::milliseconds(TestDeadlineMs(10000)),
                                          [&] { return sink.inside; }));
    }
    KyResult fromHook;
    gOnEnds = [&](ObjectEnds::Cause cause) {
        EXPECT_EQ(cause, ObjectEnds::Cause::NodeMapReloaded);
        int64_t value = 0;
        fromHook = width->GetValue(value);  // no lock of the array is held here
    };
    std::atomic<bool> loaded{false};
    bool sinkReturnedFirst = false;
    KyResult load;
    std::thread loader([&] {
        load = LoadAgain();
        std::lock_guard<std::mutex> lock(sink.mutex);
        sinkReturnedFirst = sink.returned;
        loaded = true;
    });
    const bool waits = WaitFor([&] { return records.Has("waits for the calls in progress") || loaded; });
    EXPECT_TRUE(waits && !loaded) << "the reload did not wait for the update callback in progress";
    EXPECT_TRUE(IsEnded(fromHook)) << fromHook.GetDescription().str();
    // Calls from now on are refused at once: by name, and on the feature kept.
    int64_t value = 0;
    EXPECT_TRUE(IsEnded(params.GetIntegerValue("Width", value)));
    EXPECT_TRUE(IsEnded(width->GetValue(value)));
    EXPECT_EQ(params.Get("Width"), nullptr);
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.release = true;
        sink.changed.notify_all();
    }
    writer.join();
    loader.join();
    EXPECT_TRUE(set.IsOK()) << set.GetDescription().str();
    EXPECT_TRUE(IsEnded(sink.nameAfterEnd)) << sink.nameAfterEnd.GetDescription().str();
    EXPECT_TRUE(load.IsOK()) << load.GetDescription().str();
    EXPECT_TRUE(sinkReturnedFirst) << "the reload returned before the callback it waited for";
    // The new features answer.
    EXPECT_TRUE(params.GetIntegerValue("Width", value).IsOK());
    EXPECT_EQ(value, 64);
}

// A reload from inside a call on the features (an update callback) cannot wait for itself: it is
// refused, and the features stay as they were.
TEST_F(Reload, ALoadFromInsideACallOnTheFeaturesIsRefused)
{
    KyGenInteger *width = params.GetInteger("Width");
    ASSERT_NE(width, nullptr);
    struct ReloadingSink : KyGenEventSink
    {
        std::function<KyResult()> reload;
        KyResult result;
        void OnParameterUpdate(KyGenParameter *) override { result = reload(); }
    } sink;
    sink.reload = [&] { return LoadAgain(); };
    ASSERT_TRUE(width->RegisterEventSink(&sink).IsOK());
    KyResult set;
    Bounded("a reload from an update callback", [&] { set = width->SetValue(128); });
    EXPECT_TRUE(set.IsOK());
    EXPECT_EQ(sink.result.GetCode(), KY_STATE_ERROR);
    EXPECT_NE(sink.result.GetDescription().str().find("from inside a call on them"), std::string::npos)
        << sink.result.GetDescription().str();
    int64_t value = 0;
    EXPECT_TRUE(width->GetValue(value).IsOK());
    EXPECT_EQ(value, 128);
}

}  // namespace
