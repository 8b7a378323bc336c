// Grab callbacks, camera events and link loss through the C library, against soft cameras.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CamCtrlCameras.h"
#include "TestDeadline.h"

using namespace camctrl_test;

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks saw, under one lock; the test thread waits on it (bounded).
struct Seen
{
    // The callbacks write every field below and the test reads them only while holding this mutex,
    // including inside WaitFor's predicates.
    std::mutex mutex;
    std::condition_variable changed;
    // One entry per grab callback call, in call order: threads, types and blocks are parallel,
    // indexed alike.
    std::vector<std::thread::id> threads;
    std::vector<int> types;
    std::vector<uint64_t> blocks;
    int wrongImages = 0;
    // events and eventData are parallel: eventData[i] holds the copied data of events[i], whose
    // own pointer is cleared.
    std::vector<bnkEvent> events;
    std::vector<std::vector<uint8_t>> eventData;
    // The disconnect event's timestamp, compared with the host nanoseconds taken around the kill.
    uint64_t disconnectHostTime = 0;
    int disconnects = 0;
    Clock::time_point disconnectSeen;

    // Waits until `done` holds (under the lock); false when the deadline passed first.
    bool WaitFor(uint32_t ms, const std::function<bool()> &done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before waiting and after each notify, so a condition already
        // met returns true at once.
        return changed.wait_for(lock, std::chrono::milliseconds(TestDeadlineMs(ms)), done);
    }
    size_t Count(int type)
    {
        size_t n = 0;
        for (int t : types)
            n += t == type ? 1 : 0;
        return n;
    }
};

// Grab callback. For a new image it checks that the record is packed at one byte per pixel and
// that every pixel matches the pattern. The check runs before the lock, so the mutex is held only
// for the bookkeeping.
void OnGrab(int type, const bnkBuffer *image, void *user)
{
    auto *seen = static_cast<Seen *>(user);
    int wrong = 0;
    uint64_t block = 0;
    if (type == GrabNewImage) {
        block = image->blockId;
        if (image->imageSize != image->width * image->height || image->bytesPerPixel != 1 ||
            image->lineBytes != image->width)
            wrong = 1;
        for (uint32_t y = 0; y < image->height && !wrong; ++y)
            for (uint32_t x = 0; x < image->width && !wrong; ++x)
                wrong = image->data[size_t(y) * image->width + x] != PatternValue(x, y, image->blockId - 1);
    } else if (image != nullptr) {
        // Error and timeout callbacks must come without a record; one that has a record counts as
        // wrong.
        wrong = 1;
    }
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->threads.push_back(std::this_thread::get_id());
    seen->types.push_back(type);
    seen->blocks.push_back(block);
    seen->wrongImages += wrong;
    seen->changed.notify_all();
}

// Records every event. For a disconnect it also counts it and notes the steady-clock moment it was
// seen and its timestamp.
void OnEvent(const bnkEvent *event, void *user)
{
    auto *seen = static_cast<Seen *>(user);
    std::lock_guard<std::mutex> lock(seen->mutex);
    if (event->eventId == EventDeviceDisconnect) {
        ++seen->disconnects;
        seen->disconnectSeen = Clock::now();
        seen->disconnectHostTime = event->timestamp;
    }
    seen->events.push_back(*event);
    const auto *bytes = static_cast<const uint8_t *>(event->eventData);
    // A null data pointer gives an empty vector instead of reading eventDataLength bytes.
    seen->eventData.emplace_back(bytes, bytes ? bytes + event->eventDataLength : bytes);
    seen->events.back().eventData = nullptr;  // valid during the call only
    seen->changed.notify_all();
}

// Reads up to the first eight bytes as a big-endian number; e.g. seven zero bytes then 0x2C give
// 44. Fewer bytes give a smaller value, none gives 0.
uint64_t Big64(const std::vector<uint8_t> &bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8 && i < bytes.size(); ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Wall-clock nanoseconds since the epoch, used to bracket the disconnect's timestamp.
uint64_t HostNanoseconds()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Fixture on the first soft camera, which OpenCamera opens, with a Seen passed to the callbacks as
// their user pointer.
class Callbacks : public OpenCamera
{
protected:
    Callbacks() : OpenCamera(SERIALS[0]) { }
    // Selects the event in EventSelector and reads back whether its notification is on. The
    // 16-byte buffer allows up to 15 characters.
    std::string Notification(const char *entry)
    {
        EXPECT_EQ(ST_SetEnumReg(handle, "EventSelector", const_cast<char *>(entry)), 0) << entry;
        char text[16] = {};
        unsigned int length = sizeof text - 1;
        EXPECT_EQ(ST_GetEnumReg(handle, "EventNotification", text, &length), 0);
        return text;
    }
    Seen seen;
};

}  // namespace

TEST_F(Callbacks, NewImagesArriveOnAnotherThreadAndPollingWaits)
{
    ASSERT_EQ(ST_RegisterGrabCallback(handle, GrabNewImage, OnGrab, &seen), 0) << Last();
    ASSERT_EQ(ST_InitBuffer(handle, &image, 0), 0);
    // With a grab callback registered, polling is refused with BNK_ERR_BUSY, even before
    // acquisition starts.
    EXPECT_EQ(ST_GrabImage(handle, &image), BNK_ERR_BUSY);
    ASSERT_EQ(ST_AcqStart(handle), 0);
    // Waits for five images or more; the test fails if they take longer than the deadline.
    ASSERT_TRUE(seen.WaitFor(5000, [&] { return seen.types.size() >= 5; }));
    EXPECT_EQ(ST_GrabImage(handle, &image), BNK_ERR_BUSY);
    EXPECT_EQ(ST_AcqStop(handle), 0);
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        for (size_t i = 0; i < seen.types.size(); ++i) {
            EXPECT_EQ(seen.types[i], GrabNewImage);
            // Each callback runs on a thread other than the test's.
            EXPECT_NE(seen.threads[i], std::this_thread::get_id());
            if (i > 0) {
                // Block IDs only rise from one call to the next.
                EXPECT_GT(seen.blocks[i], seen.blocks[i - 1]);
            }
        }
        EXPECT_EQ(seen.wrongImages, 0);
    }

    // The last callback gone, polling works at once.
    ASSERT_EQ(ST_UnregisterGrabCallback(handle, GrabNewImage), 0);
    // Calls counted right after unregistering; any later call would make the size larger.
    const size_t calls = [&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.types.size();
    }();
    ASSERT_EQ(ST_AcqStart(handle), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ST_GrabImage(handle, &image), 0) << Last();
    EXPECT_EQ(ST_AcqStop(handle), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.types.size(), calls) << "no callback after it was unregistered";
}

TEST_F(Callbacks, RefusedRegistrationsChangeNothing)
{
    // A failed call first, so that the last error has something to keep.
    int64_t value = 0;
    // A missing feature sets the handle's last error; the refused calls below must leave it in
    // place.
    ASSERT_EQ(ST_GetIntReg(handle, "NoSuchFeature", &value), BNK_ERR_NOT_FOUND);
    const std::string lastText = ST_GetLastErrorDescription(handle);
    // Grab types 3 and -1 are refused, and so are a null callback and unregistering type 3.
    EXPECT_EQ(ST_RegisterGrabCallback(handle, 3, OnGrab, &seen), BNK_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ST_RegisterGrabCallback(handle, -1, OnGrab, &seen), BNK_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ST_RegisterGrabCallback(handle, GrabNewImage, nullptr, &seen), BNK_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ST_UnregisterGrabCallback(handle, 3), BNK_ERR_INVALID_PARAMETER);
    // handle + 1 names no open device.
    EXPECT_EQ(ST_RegisterGrabCallback(handle + 1, GrabNewImage, OnGrab, &seen), BNK_ERR_NO_DEVICE);
    // Event IDs the library refuses, both to register and to unregister.
    for (int id : {15, 18, 56, 0}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ST_RegisterEventCallback(handle, id, OnEvent, &seen), BNK_ERR_INVALID_PARAMETER);
        EXPECT_EQ(ST_UnregisterEventCallback(handle, id), BNK_ERR_INVALID_PARAMETER);
    }
    EXPECT_EQ(ST_RegisterEventCallback(handle, EventExposureEnd, nullptr, &seen), BNK_ERR_INVALID_PARAMETER);
    // The last error is the one from before.
    EXPECT_EQ(ST_GetLastError(handle), BNK_ERR_NOT_FOUND);
    EXPECT_EQ(ST_GetLastErrorDescription(handle), lastText);
    // None of the refused registrations switched the camera's ExposureEnd notification on.
    EXPECT_EQ(Notification("ExposureEnd"), "Off");

    // No thread was started: polling works as before.
    ASSERT_EQ(ST_InitBuffer(handle, &image, 0), 0);
    ASSERT_EQ(ST_AcqStart(handle), 0);
    EXPECT_EQ(ST_GrabImage(handle, &image), 0) << Last();
    EXPECT_EQ(ST_AcqStop(handle), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_TRUE(seen.types.empty());
    EXPECT_TRUE(seen.events.empty());
}

TEST_F(Callbacks, ACallbackThatUnregistersItselfStopsTheImages)
{
    struct Once
    {
        int handle;
        Seen *seen;
        // Starts nonzero, so a callback that never ran cannot pass the later check for 0.
        int unregistered = 1;
    } once{handle, &seen};
    auto callback = [](int type, const bnkBuffer *record, void *user) {
        auto *o = static_cast<Once *>(user);
        // Unregistering from inside its own callback is allowed and must return 0.
        o->unregistered = ST_UnregisterGrabCallback(o->handle, GrabNewImage);
        // Closing its own camera from here would wait for this very callback: refused.
        const int closed = ST_CloseDevice(o->handle);
        OnGrab(type, record, o->seen);
        std::lock_guard<std::mutex> lock(o->seen->mutex);
        // Any close result other than BNK_ERR_BUSY counts as a wrong image.
        if (closed != BNK_ERR_BUSY)
            ++o->seen->wrongImages;
    };
    ASSERT_EQ(ST_RegisterGrabCallback(handle, GrabNewImage, callback, &once), 0);
    ASSERT_EQ(ST_AcqStart(handle), 0);
    ASSERT_TRUE(seen.WaitFor(5000, [&] { return !seen.types.empty(); }));
    // The display thread ends on its own; polling is allowed once it has.
    ASSERT_EQ(ST_InitBuffer(handle, &image, 0), 0);
    // Polls up to 100 times, pausing after each BUSY, until the callback thread is gone and
    // GrabImage is allowed.
    int result = BNK_ERR_BUSY;
    for (int i = 0; i < 100 && result == BNK_ERR_BUSY; ++i) {
        result = ST_GrabImage(handle, &image);
        if (result == BNK_ERR_BUSY)
            std::this_thread::sleep_for(std::chrono::milliseconds(TestDeadlineMs(20)));
    }
    EXPECT_EQ(result, 0) << Last();
    EXPECT_EQ(ST_AcqStop(handle), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    // Exactly one call: the unregister inside the first call stopped every later image.
    EXPECT_EQ(seen.types.size(), 1u);
    EXPECT_EQ(once.unregistered, 0);
    EXPECT_EQ(seen.wrongImages, 0);
}

TEST_F(Callbacks, CloseWaitsForARunningCallbackAndCallsNoMore)
{
    struct Slow
    {
        Seen *seen;
        // Calls now in progress. A nonzero value after close would mean close returned while a
        // call was still running.
        std::atomic<int> running{0};
        // Calls that began after close returned.
        std::atomic<int> after{0};
        std::atomic<bool> closed{false};
    } slow{&seen};
    auto callback = [](int type, const bnkBuffer *record, void *user) {
        auto *s = static_cast<Slow *>(user);
        if (s->closed)
            ++s->after;
        ++s->running;
        // The 50 ms sleep makes it likely that a call is in progress when close is called.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        OnGrab(type, record, s->seen);
        --s->running;
    };
    ASSERT_EQ(ST_RegisterGrabCallback(handle, GrabNewImage, callback, &slow), 0);
    ASSERT_EQ(ST_RegisterEventCallback(handle, EventAcquisitionTransferEnd, OnEvent, &seen), 0) << Last();
    ASSERT_EQ(ST_AcqStart(handle), 0);
    ASSERT_TRUE(seen.WaitFor(5000, [&] { return !seen.types.empty(); }));
    // Close must wait for the running callback before it returns.
    EXPECT_EQ(ST_CloseDevice(handle), 0);
    slow.closed = true;
    EXPECT_EQ(slow.running, 0);
    const size_t events = [&] {
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.events.size();
    }();
    // Leaves 200 ms for late calls; neither a grab call nor an event may come.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(slow.after, 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.events.size(), events);
}

TEST_F(Callbacks, CameraEventsArriveWithIdTimestampAndData)
{
    ASSERT_EQ(ST_RegisterEventCallback(handle, EventExposureEnd, OnEvent, &seen), 0) << Last();
    ASSERT_EQ(ST_RegisterEventCallback(handle, EventAcquisitionTransferEnd, OnEvent, &seen), 0) << Last();
    ASSERT_EQ(ST_RegisterEventCallback(handle, EventDeviceDisconnect, OnEvent, &seen), 0) << Last();
    // Registering switched the notifications on; an event with no callback stays off.
    EXPECT_EQ(Notification("ExposureEnd"), "On");
    EXPECT_EQ(Notification("AcquisitionTransferEnd"), "On");
    EXPECT_EQ(Notification("AcquisitionTransferStart"), "Off");
    // An event this camera does not have: its refusal, and nothing registered.
    EXPECT_NE(ST_RegisterEventCallback(handle, EventOverTriggerStartMissed, OnEvent, &seen), 0);

    ASSERT_EQ(ST_InitBuffer(handle, &image, 0), 0);
    ASSERT_EQ(ST_AcqStart(handle), 0);
    std::vector<uint64_t> frames;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ST_GrabImage(handle, &image), 0) << Last();
        frames.push_back(image.blockId);
    }
    // The events of the frames grabbed have all come.
    ASSERT_TRUE(seen.WaitFor(5000, [&] {
        // Looks for a transfer-end event whose data, read as a big-endian block ID, has reached
        // the last grabbed block.
        for (size_t i = 0; i < seen.events.size(); ++i)
            if (seen.events[i].eventId == EventAcquisitionTransferEnd &&
                Big64(seen.eventData[i]) >= frames.back())
                return true;
        return false;
    }));
    EXPECT_EQ(ST_AcqStop(handle), 0);
    // Unregistering switches the notifications off again, as checked below.
    ASSERT_EQ(ST_UnregisterEventCallback(handle, EventExposureEnd), 0);
    ASSERT_EQ(ST_UnregisterEventCallback(handle, EventAcquisitionTransferEnd), 0);
    EXPECT_EQ(Notification("ExposureEnd"), "Off");
    EXPECT_EQ(Notification("AcquisitionTransferEnd"), "Off");

    std::lock_guard<std::mutex> lock(seen.mutex);
    uint64_t lastTimestamp = 0;
    // Last block per event kind, [0] exposure end and [1] transfer end. 0 means none yet, so the
    // first event of each kind is not compared.
    uint64_t lastBlock[2] = {0, 0};
    for (size_t i = 0; i < seen.events.size(); ++i) {
        const bnkEvent &e = seen.events[i];
        ASSERT_TRUE(e.eventId == EventExposureEnd || e.eventId == EventAcquisitionTransferEnd) << e.eventId;
        // Timestamps rise across both kinds taken together, not just within one kind.
        EXPECT_GT(e.timestamp, lastTimestamp) << "the camera's clock, in order";
        lastTimestamp = e.timestamp;
        ASSERT_EQ(e.eventDataLength, 8u);
        ASSERT_EQ(seen.eventData[i].size(), 8u);
        // The data names the frame: consecutive frames, none left out.
        uint64_t &last = lastBlock[e.eventId == EventExposureEnd ? 0 : 1];
        const uint64_t block = Big64(seen.eventData[i]);
        if (last != 0) {
            EXPECT_EQ(block, last + 1);
        }
        last = block;
    }
    // Exposure-end events reached at least the last grabbed block.
    EXPECT_GE(lastBlock[0], frames.back());
    // Stopping acquisition is not reported as a link loss.
    EXPECT_EQ(seen.disconnects, 0);
}

// A camera that sends its frame events fast: every event arrives, in order.
TEST(CallbackEvents, ABurstOfEventsArrivesWholeAndInOrder)
{
    const std::string serial = "CC0007";
    // A camera of this test's own at 1000 frames a second with small 64 by 16 frames, so its
    // exposure-end events come about a millisecond apart.
    auto camera = StartCamera({"--adapter", "kyc2", "--ip", "10.10.2.4", "--model", MODEL, "--serial", serial,
                               "--width", "64", "--height", "16", "--fps", "1000"});
    ASSERT_TRUE(camera->Started());
    // This test has no fixture, so it creates and frees the system object itself.
    ASSERT_EQ(ST_InitSystem(), 0);
    const int index = IndexOf(serial);
    ASSERT_GE(index, 0);
    int handle = -1;
    ASSERT_EQ(ST_OpenDevice(static_cast<unsigned int>(index), &handle, false), 0);
    Seen seen;
    ASSERT_EQ(ST_RegisterEventCallback(handle, EventExposureEnd, OnEvent, &seen), 0);
    ASSERT_EQ(ST_AcqStart(handle), 0);
    const size_t wanted = 1000;
    // 1000 events take about a second at this rate; the 20 s wait leaves room for a loaded
    // machine.
    EXPECT_TRUE(seen.WaitFor(20000, [&] { return seen.events.size() >= wanted; }));
    EXPECT_EQ(ST_AcqStop(handle), 0);
    EXPECT_EQ(ST_CloseDevice(handle), 0);
    EXPECT_EQ(ST_FreeSystem(), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    ASSERT_GE(seen.events.size(), wanted);
    for (size_t i = 1; i < seen.events.size(); ++i) {
        // Each event's block ID is the previous one plus 1 and its timestamp is later, so no event
        // is lost or reordered.
        ASSERT_EQ(Big64(seen.eventData[i]), Big64(seen.eventData[i - 1]) + 1) << "event " << i;
        ASSERT_GT(seen.events[i].timestamp, seen.events[i - 1].timestamp) << "event " << i;
    }
}

// The camera goes away mid-frame: the frame it was sending times out and reaches the timeout
// callback; the link loss reaches its callback within the heartbeat time-out and two seconds (one
// is the kit's promise, the other a loaded machine's late threads).
TEST(CallbackLinkLoss, KilledCameraIsReportedAndClosesCleanly)
{
    const std::string serial = "CC0009";
    // Two frames a second, so each frame has 500 ms.
    auto camera = StartCamera(
        {"--adapter", "kyc2", "--ip", "10.10.2.3", "--model", MODEL, "--serial", serial, "--fps", "2"});
    ASSERT_TRUE(camera->Started());
    ASSERT_EQ(ST_InitSystem(), 0);
    const int index = IndexOf(serial);
    ASSERT_GE(index, 0);
    int handle = -1;
    ASSERT_EQ(ST_OpenDevice(static_cast<unsigned int>(index), &handle, false), 0);
    // The link outlasts the seconds the camera stands stopped before it is killed.
    ASSERT_EQ(ST_SetIntReg(handle, "GevHeartbeatTimeout", 10000), 0);
    // The time allowed for the link loss below comes from the value read back, not the one
    // written.
    int64_t heartbeat = 0;
    ASSERT_EQ(ST_GetIntReg(handle, "GevHeartbeatTimeout", &heartbeat), 0);
    // Each frame's packets spread over 400 ms of its 500, so that the camera dies inside one even
    // when a loaded machine holds the test's thread for a while.
    int64_t packetSize = 0, payload = 0;
    ASSERT_EQ(ST_GetIntReg(handle, "GevSCPSPacketSize", &packetSize), 0);
    ASSERT_EQ(ST_GetIntReg(handle, "PayloadSize", &payload), 0);
    // Packets per frame: the payload divided by the packet size minus 36, plus two. For example, a
    // 1,000,000-byte payload and 1500-byte packets give 1000000 / 1464 + 2 = 683 + 2 = 685.
    const int64_t packets = payload / (packetSize - 36) + 2;
    // 400 ms in nanoseconds divided by the packet count gives the delay per packet; with 685
    // packets that is 583,941.
    ASSERT_EQ(ST_SetIntReg(handle, "GevSCPD", 400'000'000 / packets), 0);

    Seen seen;
    // All three grab types go to OnGrab, so a timeout shows up in types.
    for (int type : {GrabNewImage, GrabError, GrabTimeout})
        ASSERT_EQ(ST_RegisterGrabCallback(handle, type, OnGrab, &seen), 0);
    ASSERT_EQ(ST_RegisterEventCallback(handle, EventDeviceDisconnect, OnEvent, &seen), 0);
    // Transfer-start events mark the start of each frame. Until the disconnect they are the only
    // events, so events.size() counts frame starts.
    ASSERT_EQ(ST_RegisterEventCallback(handle, EventAcquisitionTransferStart, OnEvent, &seen), 0);
    ASSERT_EQ(ST_AcqStart(handle), 0);
    // Two whole images first, to show the stream works before the camera is stopped.
    ASSERT_TRUE(seen.WaitFor(5000, [&] { return seen.Count(GrabNewImage) >= 2; }));
    // The camera is stopped inside a frame the host has begun, and killed once that frame timed
    // out. A loaded machine may hold the test's thread or the camera's past the frame's packets,
    // or keep the camera from sending any of them: such a frame comes whole or not at all, and
    // the camera goes on to the next one.
    bool cutShort = false;
    // Up to four attempts. Each waits for a new frame start, stops the camera 50 ms later and
    // waits 2.5 s for a timeout.
    for (int attempt = 0; attempt < 4 && !cutShort; ++attempt) {
        size_t started = 0, timeouts = 0;
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            started = seen.events.size();
            timeouts = seen.Count(GrabTimeout);
        }
        ASSERT_TRUE(seen.WaitFor(5000, [&] { return seen.events.size() > started; }));
        // Right after a frame started: its first packets are out, most are still to come.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // SIGSTOP freezes softcam in mid-frame, leaving the host with part of a block.
        ASSERT_EQ(::kill(camera->Pid(), SIGSTOP), 0);
        // The stream waits a second for a block's packets.
        cutShort = seen.WaitFor(2500, [&] { return seen.Count(GrabTimeout) > timeouts; });
        if (!cutShort) {
            // No timeout: the frame came whole or never began, so the camera resumes for the next
            // attempt.
            ASSERT_EQ(::kill(camera->Pid(), SIGCONT), 0);
        }
    }
    ASSERT_TRUE(cutShort) << "no frame the camera stopped inside timed out";
    // Host time taken before the kill, the lower bound for the disconnect's timestamp.
    const uint64_t killedAt = HostNanoseconds();
    const Clock::time_point killed = Clock::now();
    ASSERT_EQ(::kill(camera->Pid(), SIGKILL), 0);

    // Allowed delay is the heartbeat plus 2000 ms, e.g. 10000 + 2000 = 12000 ms. The wait adds 5 s
    // more, so a late loss is measured instead of missed.
    const auto limit = static_cast<uint32_t>(heartbeat) + 2000;
    ASSERT_TRUE(seen.WaitFor(limit + 5000, [&] { return seen.disconnects > 0; }));
    const uint64_t seenBy = HostNanoseconds();
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(seen.disconnectSeen - killed).count();
        EXPECT_LE(after, TestDeadlineMs(limit)) << "the link loss took " << after << " ms";
        EXPECT_EQ(seen.disconnects, 1);
        // The disconnect is the last event, since the stopped camera starts no frame after the one
        // cut short.
        const bnkEvent &loss = seen.events.back();
        EXPECT_EQ(loss.eventId, uint32_t(EventDeviceDisconnect));
        EXPECT_EQ(loss.eventDataLength, 0u);
        EXPECT_TRUE(seen.eventData.back().empty());
        // The event's timestamp is host time in nanoseconds and must fall between the kill and the
        // end of the wait.
        EXPECT_GE(seen.disconnectHostTime, killedAt);
        EXPECT_LE(seen.disconnectHostTime, seenBy);
    }
    // The frame cut short timed out.
    EXPECT_TRUE(seen.WaitFor(5000, [&] { return seen.Count(GrabTimeout) >= 1; })) << [&] {
        // On failure, lists every grab type seen, for the message.
        std::lock_guard<std::mutex> lock(seen.mutex);
        std::string types;
        for (int type : seen.types)
            types += std::to_string(type) + " ";
        return types;
    }();
    // After the loss the handle reads as not open and stopping acquisition reports not connected.
    // Close and freeing the system still succeed.
    bool open = true;
    EXPECT_EQ(ST_IsOpenDevice(handle, &open), 0);
    EXPECT_FALSE(open);
    EXPECT_EQ(ST_AcqStop(handle), BNK_ERR_NOT_CONNECTED);
    EXPECT_EQ(ST_CloseDevice(handle), 0);
    EXPECT_EQ(ST_IsOpenDevice(handle, &open), 0);
    EXPECT_FALSE(open);
    EXPECT_EQ(ST_FreeSystem(), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.wrongImages, 0);
}
