// The camera control library's grab paths against softcam, in one run: the copy of one
// 2448x2048 Mono8 frame by ST_GrabImage next to a plain memcpy of the same frame (the one the
// grab callback is handed) and of a source just written whole by another thread; frames per
// second through ST_GrabImage and through the grab callback with softcam at 10 GigE line rate
// (frames lost: block IDs that went by without reaching the application); and a camera event
// burst (ExposureEnd of every frame at 1000 frames/s) counted for arrival and order. Run it
// inside a private network namespace:
//
//   scripts/netns-run build/bin/bench_camctrl_grab [--seconds S] [--fps F] [--event-seconds S]
//
// Prints figures; asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchCpu.h"
#include "CamctrlCamera.h"
#include "CommandLine.h"
#include "ky/camctrl/bnkCamCtrl.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kWidth = 2448, kHeight = 2048, kSize = kWidth * kHeight;
constexpr double kLineRate = 1.19e9;  // bytes of payload per second on 10 GigE

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using Camera = ky::bench::CamctrlCamera;

Camera Open(const std::vector<std::string> &options, const std::string &serial)
{
    return ky::bench::StartCamctrlCamera(SOFTCAM_PATH, options, serial);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Times, in seconds, of the copies the grab callback makes of the frames it is handed (none
// while `copying` is false).
struct CallbackCopies
{
    std::mutex mutex;
    bool copying = false;
    std::vector<uint8_t> to = std::vector<uint8_t>(kSize, 0);
    std::vector<double> seconds;
};

// ST_GrabImage's copy of frames that were already waiting, next to memcpy of the same size from
// two sources: the frame the grab callback is handed (the pipeline's buffer, written by the
// receiver's thread as the frame came in: the very bytes ST_GrabImage copies, in the same state)
// and a source just written whole by another thread (all of it in the cache). The three take
// turns in blocks with softcam streaming throughout, as a busy machine changes by the second, and
// none runs beside another: the 15 MB that the hot source's writing and copying move would push
// the next frame out of the cache. Each figure is the median of the copies.
void CopyRate(int handle, double seconds)
{
    bnkBuffer image{};
    if (ST_InitBuffer(handle, &image, 0) != 0) {
        std::printf("copy: the camera did not start\n");
        return;
    }
    std::vector<std::vector<uint8_t>> from(16, std::vector<uint8_t>(kSize, 1));
    std::vector<uint8_t> to(kSize, 0);
    std::vector<double> grabs, copies;
    CallbackCopies handed;
    auto onImage = [](int, const bnkBuffer *frame, void *user) {
        auto *c = static_cast<CallbackCopies *>(user);
        std::lock_guard<std::mutex> lock(c->mutex);
        if (!c->copying || frame->imageSize != kSize)
            return;
        const auto start = Clock::now();
        std::memcpy(c->to.data(), frame->data, kSize);
        c->seconds.push_back(Seconds(Clock::now() - start));
    };
    auto setCopying = [&handed](bool copying) {
        std::lock_guard<std::mutex> lock(handed.mutex);
        handed.copying = copying;
    };
    constexpr int kBlocks = 9;
    const auto block = std::chrono::duration<double>(seconds / kBlocks);
    for (int round = 0; round < kBlocks; ++round) {
        const auto end = Clock::now() + block;
        if (round % 3 != 0) {
            // The callback copies the frames it is handed (1), or takes them without a copy while
            // this thread copies a hot source at the frame rate (2).
            setCopying(round % 3 == 1);
            if (ST_RegisterGrabCallback(handle, GrabNewImage, onImage, &handed) != 0)
                break;
            if (ST_AcqStart(handle) != 0) {
                (void)ST_UnregisterGrabCallback(handle, GrabNewImage);
                break;
            }
            while (round % 3 == 2 && Clock::now() < end) {
                std::vector<uint8_t> &source = from[copies.size() % from.size()];
                std::thread([&source, n = copies.size()] {
                    std::memset(source.data(), static_cast<int>(n), kSize);
                }).join();
                const auto start = Clock::now();
                std::memcpy(to.data(), source.data(), kSize);
                copies.push_back(Seconds(Clock::now() - start));
                std::this_thread::sleep_for(std::chrono::duration<double>(kSize / kLineRate));
            }
            std::this_thread::sleep_until(end);
            (void)ST_AcqStop(handle);
            (void)ST_UnregisterGrabCallback(handle, GrabNewImage);
            continue;
        }
        if (ST_AcqStart(handle) != 0)
            break;
        while (Clock::now() < end) {
            unsigned int available = 0;
            // Looked at without a pause, the frame is taken the moment it is whole, as by a caller
            // waiting in ST_GrabImage or by the callback: each 200 µs it waited would leave more
            // of it out of the cache than the callback's copy finds.
            if (ST_GetImageAvailable(handle, &available) != 0 || available == 0) {
                std::this_thread::yield();
                continue;
            }
            const auto start = Clock::now();
            const int result = ST_GrabImage(handle, &image);
            const auto took = Clock::now() - start;
            if (result == 0 && image.imageSize == kSize)
                grabs.push_back(Seconds(took));
        }
        (void)ST_AcqStop(handle);
    }
    (void)ST_FreeBuffer(&image);
    volatile uint8_t keep = to[copies.size() % kSize];
    (void)keep;
    std::lock_guard<std::mutex> lock(handed.mutex);
    const double grab = Median(grabs), same = Median(handed.seconds), hot = Median(copies);
    auto row = [](const char *name, double median, size_t count) {
        std::printf("%-40s %8.2f %10.3f %8zu\n", name, median > 0 ? kSize / median / 1e9 : 0.0, median * 1e3,
                    count);
    };
    std::printf("%-40s %8s %10s %8s\n", "copy of one 2448x2048 Mono8 frame", "GB/s", "ms/frame", "frames");
    row("ST_GrabImage (frame waiting)", grab, grabs.size());
    row("memcpy of the frame the callback has", same, handed.seconds.size());
    row("memcpy (source just written)", hot, copies.size());
    std::printf("%-40s %8.2f\n", "ST_GrabImage / memcpy of the same frame", same > 0 ? grab / same : 0.0);
    std::printf("%-40s %8.2f\n", "ST_GrabImage / memcpy of a hot source", hot > 0 ? grab / hot : 0.0);
    std::printf("(medians of each copy's time, ST_GrabImage's the whole call; a frame the receiver wrote\n"
                " as its packets came in is partly out of the cache when it is taken, a source just\n"
                " written whole is not: the second ratio is what that costs any copy)\n\n");
}

struct Counted
{
    uint64_t frames = 0, lost = 0, first = 0, last = 0;
    void Add(uint64_t block)
    {
        if (frames == 0)
            first = block;
        else if (block > last + 1)
            lost += block - last - 1;
        last = block;
        ++frames;
    }
};

void PrintRow(const char *name, const Counted &c, double seconds, uint64_t errors, double cpuPercent)
{
    const double sent = c.frames ? double(c.last - c.first + 1) / seconds : 0;
    std::printf("%-34s %10.1f %10.1f %8llu %8llu %10.1f %8.0f\n", name, c.frames / seconds,
                c.frames * double(kSize) / seconds / 1e6, static_cast<unsigned long long>(c.lost),
                static_cast<unsigned long long>(errors), sent, cpuPercent);
}

uint64_t Errors(int handle)
{
    uint64_t blocks = 0, errors = 0;
    return ST_GetGrabCount(handle, &blocks, &errors) == 0 ? errors : 0;
}

void PollingRate(int handle, double seconds)
{
    bnkBuffer image{};
    if (ST_InitBuffer(handle, &image, 0) != 0 || ST_AcqStart(handle) != 0)
        return;
    for (int i = 0; i < 20; ++i)  // warm-up
        (void)ST_GrabImage(handle, &image);
    Counted counted;
    const uint64_t cpu = ky::bench::ProcessCpuNs();
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(seconds))
        if (ST_GrabImage(handle, &image) == 0)
            counted.Add(image.blockId);
    const double took = Seconds(Clock::now() - start);
    const double cpuPercent = (ky::bench::ProcessCpuNs() - cpu) / 1e7 / took;
    const uint64_t errors = Errors(handle);
    (void)ST_AcqStop(handle);
    (void)ST_FreeBuffer(&image);
    PrintRow("ST_GrabImage (copy into the record)", counted, took, errors, cpuPercent);
}

struct CallbackCount
{
    std::mutex mutex;
    Counted counted;
    bool counting = false;
};

void CallbackRate(int handle, double seconds)
{
    CallbackCount count;
    auto onImage = [](int, const bnkBuffer *image, void *user) {
        auto *c = static_cast<CallbackCount *>(user);
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->counting)
            c->counted.Add(image->blockId);
    };
    if (ST_RegisterGrabCallback(handle, GrabNewImage, onImage, &count) != 0 || ST_AcqStart(handle) != 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // warm-up
    const uint64_t cpu = ky::bench::ProcessCpuNs();
    const auto start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        count.counting = true;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Counted counted;
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        count.counting = false;
        counted = count.counted;
    }
    const double took = Seconds(Clock::now() - start);
    const double cpuPercent = (ky::bench::ProcessCpuNs() - cpu) / 1e7 / took;
    const uint64_t errors = Errors(handle);
    (void)ST_AcqStop(handle);
    (void)ST_UnregisterGrabCallback(handle, GrabNewImage);
    PrintRow("grab callback (no copy)", counted, took, errors, cpuPercent);
}

struct EventCount
{
    std::mutex mutex;
    uint64_t events = 0, outOfOrder = 0, gaps = 0, lastBlock = 0, lastTimestamp = 0;
};

void EventBurst(int handle, double seconds)
{
    EventCount count;
    auto onEvent = [](const bnkEvent *event, void *user) {
        auto *c = static_cast<EventCount *>(user);
        uint64_t block = 0;
        const auto *data = static_cast<const uint8_t *>(event->eventData);
        for (uint32_t i = 0; data && i < 8 && i < event->eventDataLength; ++i)
            block = (block << 8) | data[i];
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->events > 0) {
            if (block <= c->lastBlock || event->timestamp <= c->lastTimestamp)
                ++c->outOfOrder;
            else if (block > c->lastBlock + 1)
                c->gaps += block - c->lastBlock - 1;
        }
        c->lastBlock = block;
        c->lastTimestamp = event->timestamp;
        ++c->events;
    };
    if (ST_RegisterEventCallback(handle, EventExposureEnd, onEvent, &count) != 0 ||
        ST_AcqStart(handle) != 0) {
        std::printf("events: the camera did not start\n");
        return;
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)ST_AcqStop(handle);
    const double took = Seconds(Clock::now() - start);
    // What the camera sent before it stopped is still on its way for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t frames = 0, errors = 0;
    (void)ST_GetGrabCount(handle, &frames, &errors);
    (void)ST_UnregisterEventCallback(handle, EventExposureEnd);
    std::lock_guard<std::mutex> lock(count.mutex);
    std::printf("%-34s %10s %10s %8s %8s %10s\n", "ExposureEnd events, 64x16 frames", "events", "events/s",
                "missing", "order", "frames");
    std::printf("%-34s %10llu %10.1f %8llu %8llu %10llu\n", "event callback",
                static_cast<unsigned long long>(count.events), count.events / took,
                static_cast<unsigned long long>(count.gaps),
                static_cast<unsigned long long>(count.outOfOrder), static_cast<unsigned long long>(frames));
    std::printf("(missing: frames between two events that had none; order: events out of order;\n"
                " frames: whole frames the stream took meanwhile)\n");
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = 5, fps = kLineRate / kSize, eventSeconds = 10;
    ky::tools::CommandLine line(
        "bench_camctrl_grab",
        "Usage: bench_camctrl_grab [--seconds S] [--fps F] [--event-seconds S]\n"
        "softcam to the camera control library (libbnkCamCtrl): ST_GrabImage's copy next to\n"
        "memcpy, frames/s through ST_GrabImage and through the grab callback, and a camera event\n"
        "burst (run it inside scripts/netns-run).\n"
        "  --seconds S         time per grab row, 0.5 to 600 (default 5)\n"
        "  --fps F             frame rate asked of softcam, 1 to 1000 (default 237.4: 10 GigE)\n"
        "  --event-seconds S   length of the event burst at 1000 events/s, 0.5 to 600 (default 10)\n"
        "  -h, --help          show this help\n");
    line.Number("--seconds", seconds, 0.5, 600);
    line.Number("--fps", fps, 1, 1000);
    line.Number("--event-seconds", eventSeconds, 0.5, 600);
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    ky::bench::RequirePrivateNetwork(argv[0]);
    if (ST_InitSystem() != 0)
        return 1;

    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", fps);
    {
        Camera camera =
            Open({"--width", std::to_string(kWidth), "--height", std::to_string(kHeight), "--fps", rate},
                 "BENCH0001");
        if (camera.handle < 0) {
            std::fprintf(stderr, "softcam was not found\n");
            ST_FreeSystem();
            return 1;
        }
        std::printf("softcam %ux%u Mono8 at %s frames/s (%.2f GB/s) -> libbnkCamCtrl over loopback\n\n",
                    kWidth, kHeight, rate, fps * kSize / 1e9);
        CopyRate(camera.handle, std::min(seconds, 9.0));
        std::printf("%-34s %10s %10s %8s %8s %10s %8s\n", "2448x2048 Mono8 frames", "frames/s", "MB/s",
                    "lost", "failed", "sent/s", "CPU %");
        PollingRate(camera.handle, seconds);
        CallbackRate(camera.handle, seconds);
        std::printf("(lost: block IDs that went by without reaching the application; failed: blocks the\n"
                    " stream took incomplete; sent/s: the rate softcam reached; CPU: this process)\n\n");
        (void)ST_CloseDevice(camera.handle);
    }
    {
        Camera camera = Open({"--width", "64", "--height", "16", "--fps", "1000"}, "BENCH0002");
        if (camera.handle < 0) {
            std::fprintf(stderr, "softcam was not found\n");
            ST_FreeSystem();
            return 1;
        }
        EventBurst(camera.handle, eventSeconds);
        (void)ST_CloseDevice(camera.handle);
    }
    ST_FreeSystem();
    return 0;
}
