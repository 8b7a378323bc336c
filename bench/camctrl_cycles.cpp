// Acquisitions one after the other through the camera control library, as an application that
// opens a camera for each: open, ST_InitBuffer, ST_AcqStart, a number of ST_GrabImage calls each
// checked pixel by pixel against softcam's test pattern, ST_AcqStop, close, for a given time.
// A cycle is whole when every grab succeeded with the pattern of its frame and no block ID went by
// unseen. Meant to be run beside other loads (two copies on the same two busy cores, for
// example): the first frames of an acquisition are the ones a receiver still getting ready loses.
//
//   scripts/netns-run build/bin/bench_camctrl_cycles [--seconds S] [--width W] [--height H]
//       [--fps F] [--test-drop FRACTION] [--grabs N] [--times FILE]
//
// Prints figures (ST_OpenDevice's and ST_AcqStart's times too: median, 95th percentile, most);
// asserts nothing. With --times, each call's time goes to FILE as a line "open MS" or "start MS",
// for a driver that pools the calls of several copies (bench/camctrl_two_roads.py).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "BenchCpu.h"
#include "CamctrlCamera.h"
#include "CommandLine.h"
#include "ky/camctrl/bnkCamCtrl.h"
#include "ky/virtualdevice/KyStreamingChannelSourceDefault.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Cycle
{
    int firstFault = 0;  // the grab (from 1) that first went wrong; 0: none
    uint64_t failed = 0, lost = 0, wrong = 0;
    std::map<int, uint64_t> codes;  // failed grabs by result
    double startMs = -1;            // how long ST_AcqStart took; -1: not called
};

// Whether a failed grab took a block from the stream (one that came incomplete or wrong), whose ID
// the record does not carry; a time-out or an abort took none.
bool HandsOutABlock(int result)
{
    return result != BNK_ERR_TIMEOUT && result != BNK_ERR_ABORTED && result != BNK_ERR_NOT_CONNECTED;
}

// The value below which a fraction of the sorted values lie (nearest rank).
double Quantile(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    const size_t rank = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(rank, sorted.size() - 1)];
}

// The test pattern's frame number (mod 256) of an image, from its first pixel: 5 * frame there.
uint8_t FrameOf(const uint8_t *data) { return static_cast<uint8_t>(data[0] * 205u); }  // 205 = 1/5 mod 256

Cycle RunCycle(int handle, uint32_t width, uint32_t height, int grabs, std::vector<uint8_t> &expected)
{
    Cycle cycle;
    auto fault = [&](int grab) {
        if (cycle.firstFault == 0)
            cycle.firstFault = grab;
    };
    bnkBuffer image{};
    int started = -1;
    if (ST_InitBuffer(handle, &image, 0) == 0) {
        const Clock::time_point before = Clock::now();
        started = ST_AcqStart(handle);
        cycle.startMs = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    }
    if (started != 0) {
        cycle.firstFault = -1;
        (void)ST_FreeBuffer(&image);
        return cycle;
    }
    uint64_t lastBlock = 0;
    uint64_t failedBlocks = 0;  // blocks handed out with an error since lastBlock: not lost
    int frameOffset = -1;       // frame number less block ID, mod 256, as the first image says
    for (int grab = 1; grab <= grabs; ++grab) {
        const int result = ST_GrabImage(handle, &image);
        if (result != 0) {
            ++cycle.failed;
            ++cycle.codes[result];
            fault(grab);
            failedBlocks += HandsOutABlock(result) ? 1 : 0;
            continue;
        }
        const uint64_t passedOver =
            lastBlock != 0 && image.blockId > lastBlock + 1 ? image.blockId - lastBlock - 1 : 0;
        if (passedOver > failedBlocks) {
            cycle.lost += passedOver - failedBlocks;
            fault(grab);
        }
        lastBlock = image.blockId;
        failedBlocks = 0;
        const uint8_t frame = FrameOf(image.data);
        const int offset = static_cast<uint8_t>(frame - image.blockId);
        if (frameOffset < 0)
            frameOffset = offset;
        KyStreamingChannelSourceDefault::WriteTestPattern(expected.data(), width, height, 0, 0, frame);
        if (image.imageSize != expected.size() || offset != frameOffset ||
            std::memcmp(image.data, expected.data(), expected.size()) != 0) {
            ++cycle.wrong;
            fault(grab);
        }
    }
    (void)ST_AcqStop(handle);
    (void)ST_FreeBuffer(&image);
    return cycle;
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = 150, fps = 60, drop = 0.03;
    double width = 1280, height = 960, grabs = 100;
    std::string timesPath;
    ky::tools::CommandLine line(
        "bench_camctrl_cycles",
        "Usage: bench_camctrl_cycles [--seconds S] [--width W] [--height H] [--fps F] [--test-drop F] "
        "[--grabs N] [--times FILE]\n"
        "Acquisitions one after the other through libbnkCamCtrl from a softcam of its own (open, start,\n"
        "grabs checked pixel by pixel, stop, close): whole and faulted cycles (run it inside\n"
        "scripts/netns-run).\n"
        "  --seconds S         how long to run cycles, 1 to 7200 (default 150)\n"
        "  --width W           image width, 16 to 4096 (default 1280)\n"
        "  --height H          image height, 16 to 4096 (default 960)\n"
        "  --fps F             softcam's frame rate, 1 to 1000 (default 60)\n"
        "  --test-drop F       fraction of packets softcam leaves out (resent on request), 0 to 0.5\n"
        "                      (default 0.03)\n"
        "  --grabs N           grabs per cycle, 1 to 100000 (default 100)\n"
        "  --times FILE        write each call's time to FILE: lines \"open MS\" and \"start MS\"\n"
        "  -h, --help          show this help\n");
    line.Number("--seconds", seconds, 1, 7200);
    line.Number("--width", width, 16, 4096);
    line.Number("--height", height, 16, 4096);
    line.Number("--fps", fps, 1, 1000);
    line.Number("--test-drop", drop, 0, 0.5);
    line.Number("--grabs", grabs, 1, 100000);
    line.Text("--times", timesPath);
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    ky::bench::RequirePrivateNetwork(argv[0]);
    if (ST_InitSystem() != 0)
        return 1;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    char rate[32], fraction[32];
    std::snprintf(rate, sizeof rate, "%g", fps);
    std::snprintf(fraction, sizeof fraction, "%g", drop);
    const std::string serial = "CYCLE0001";
    std::vector<double> openMs;
    double opened = -1;
    ky::bench::CamctrlCamera camera = ky::bench::StartCamctrlCamera(
        SOFTCAM_PATH,
        {"--width", std::to_string(w), "--height", std::to_string(h), "--fps", rate, "--test-drop", fraction},
        serial, &opened);
    if (camera.handle < 0) {
        std::fprintf(stderr, "softcam was not found\n");
        ST_FreeSystem();
        return 1;
    }
    std::printf("softcam %ux%u Mono8 at %s frames/s, %s of its packets left out (resent on request);\n"
                "cycles of open, start, %d grabs, stop, close for %g s\n",
                w, h, rate, fraction, static_cast<int>(grabs), seconds);
    std::vector<uint8_t> expected(size_t(w) * h);
    uint64_t cycles = 0, whole = 0, failed = 0, lost = 0, wrong = 0, notStarted = 0;
    uint64_t early = 0, middle = 0, late = 0;  // faulted cycles by their first faulted grab
    std::map<int, uint64_t> codes;
    std::vector<double> startMs;
    if (opened >= 0)
        openMs.push_back(opened);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int handle = camera.handle;
    while (Clock::now() < end) {
        if (handle < 0) {
            opened = -1;
            if ((handle = ky::bench::OpenCamctrlCamera(serial, 20, &opened)) < 0) {
                ++notStarted;
                continue;
            }
            openMs.push_back(opened);
        }
        const Cycle c = RunCycle(handle, w, h, static_cast<int>(grabs), expected);
        (void)ST_CloseDevice(handle);
        handle = -1;
        ++cycles;
        if (c.startMs >= 0)
            startMs.push_back(c.startMs);
        if (c.firstFault < 0) {
            ++notStarted;
            continue;
        }
        failed += c.failed;
        lost += c.lost;
        wrong += c.wrong;
        for (const auto &[code, count] : c.codes)
            codes[code] += count;
        if (c.firstFault == 0) {
            ++whole;
            continue;
        }
        (c.firstFault < 10 ? early : c.firstFault <= 40 ? middle : late) += 1;
        std::printf(
            "cycle %llu: first fault at grab %d; %llu failed, %llu block IDs lost, %llu images wrong\n",
            static_cast<unsigned long long>(cycles), c.firstFault, static_cast<unsigned long long>(c.failed),
            static_cast<unsigned long long>(c.lost), static_cast<unsigned long long>(c.wrong));
        std::fflush(stdout);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("cycles %llu, whole %llu, faulted %llu (first fault in grabs 1-9: %llu, 10-40: %llu, later: "
                "%llu), not started %llu\n",
                u(cycles), u(whole), u(cycles - whole - notStarted), u(early), u(middle), u(late),
                u(notStarted));
    std::printf("grabs failed %llu, block IDs lost %llu, images wrong %llu; peak RSS %.1f MB\n", u(failed),
                u(lost), u(wrong), usage.ru_maxrss / 1024.0);
    for (const auto &[code, count] : codes)
        std::printf("  grab result %d: %llu\n", code, u(count));
    if (!timesPath.empty()) {
        std::ofstream times(timesPath);
        for (double ms : openMs)
            times << "open " << ms << "\n";
        for (double ms : startMs)
            times << "start " << ms << "\n";
    }
    for (auto [name, calls] : {std::pair{"ST_OpenDevice", &openMs}, std::pair{"ST_AcqStart", &startMs}}) {
        std::sort(calls->begin(), calls->end());
        std::printf("%s ms: median %.1f, p95 %.1f, max %.1f (%zu calls)\n", name, Quantile(*calls, 0.5),
                    Quantile(*calls, 0.95), calls->empty() ? 0.0 : calls->back(), calls->size());
    }
    ST_FreeSystem();
    return 0;
}
