// Senders side by side: aravis's fake GigE Vision camera (arv-fake-gv-camera-0.8) and softcam,
// each streaming to our KyStreamGEV and KyPipeline over loopback (the stream's default receive
// path) at 2448x2048 Mono8 with packet sizes 1500 and 9000: frames/s, MB/s of payload, CPU of the
// camera process and of ours, lost frames (block ids that never came whole), and each camera's CPU
// per MB sent against the fake camera's. The fake camera draws each frame in software, pixel by
// pixel, in the thread that sends it (most of its CPU: its row and a note under the table say so),
// so it sets its own pace; softcam runs unpaced (as fast as it can: its frames/s is its ceiling on one core)
// and paced at 10 GigE line rate (237.4 frames/s), each without and with segmentation offload
// (softcam --segmentation-offload). The cameras take turns for a number of rounds and each
// figure is the median of its rounds, as single runs on a shared machine differ widely. Run it
// inside scripts/netns-run.
//
//   bench_stream_arv [--seconds S] [--fps F] [--rounds N]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <climits>
#include <unistd.h>
#include <vector>
#include <thread>

#include "BenchCpu.h"
#include "CommandLine.h"
#include "ky/apputils/KyAcquisitionStateManager.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/stream/KyPipeline.h"
#include "ky/stream/KyStreamGEV.h"
#include "SpawnedProcess.h"

using Clock = std::chrono::steady_clock;
using namespace ky::bench;

namespace {

const char *const kCameraIP = "127.0.0.1";
constexpr uint32_t kWidth = 2448, kHeight = 2048, kSize = kWidth * kHeight;

struct Row
{
    uint64_t whole = 0, failed = 0, lost = 0;
    double seconds = 0, cameraCpu = 0, receiverCpu = 0;
};

KyDevice *Connect()
{
    for (int i = 0; i < 50; ++i) {
        if (KyDevice *device = KyDevice::CreateAndConnect(KyString(kCameraIP)))
            return device;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

Row Run(pid_t camera, uint32_t packetSize, double seconds)
{
    Row row;
    KyDevice *device = Connect();
    auto *gev = dynamic_cast<KyDeviceGEV *>(device);
    if (gev == nullptr) {
        KyDevice::Free(device);
        return row;
    }
    {
        KyStreamGEV stream;
        KyResult setup = stream.Open(KyString(kCameraIP));
        if (setup.IsOK())
            setup = gev->SetPacketSize(packetSize);
        if (setup.IsOK())
            setup = gev->SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort());
        KyPipeline pipeline(&stream);
        pipeline.SetBufferSize(kSize);
        if (setup.IsOK())
            setup = pipeline.SetBufferCount(16);
        if (setup.IsOK())
            setup = pipeline.Start();
        if (setup.IsFailure())
            std::fprintf(stderr, "bench_stream_arv: packet size %u: %s\n", packetSize,
                         setup.GetDescription().GetAscii());
        KyAcquisitionStateManager manager(device, &stream);
        if (setup.IsOK() && manager.Start().IsOK()) {
            // Half a second of frames first, so that the start of the stream is not in the window.
            const Clock::time_point warm = Clock::now() + std::chrono::milliseconds(500);
            while (Clock::now() < warm) {
                KyBuffer *buffer = nullptr;
                KyResult operation;
                if (pipeline.RetrieveNextBuffer(&buffer, 200, &operation).IsOK())
                    (void)pipeline.ReleaseBuffer(buffer);
            }
            const uint64_t ours0 = ProcessCpuNs(), camera0 = OtherProcessCpuNs(camera);
            const Clock::time_point start = Clock::now();
            uint64_t first = 0, last = 0;
            while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
                KyBuffer *buffer = nullptr;
                KyResult operation;
                if (pipeline.RetrieveNextBuffer(&buffer, 1000, &operation).IsFailure())
                    continue;
                if (operation.IsOK()) {
                    ++row.whole;
                    first = first ? first : buffer->GetBlockID();
                    last = buffer->GetBlockID();
                } else {
                    ++row.failed;
                }
                (void)pipeline.ReleaseBuffer(buffer);  // the pipeline lent it: it takes it back
            }
            row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            row.receiverCpu = (ProcessCpuNs() - ours0) / 1e9 / row.seconds * 100.0;
            row.cameraCpu = (OtherProcessCpuNs(camera) - camera0) / 1e9 / row.seconds * 100.0;
            // 16-bit block ids skip 0 when they wrap.
            const uint64_t span = last >= first ? last - first + 1 : last + 0xFFFF - first + 1;
            row.lost = row.whole ? span - row.whole : 0;
            (void)manager.Stop();  // the figures are taken; the camera is closed below either way
        }
        (void)pipeline.Stop();  // refused only when it never started
    }
    KyDevice::Free(device);
    return row;
}

// One camera program, started anew for each of its rows.
struct Camera
{
    std::string name;
    bool aravis;  // the fake camera (set up with arv-tool); else softcam with these options
    std::vector<std::string> options;
};

std::string SoftcamPath()
{
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/softcam";
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures
{
    std::vector<double> fps, mbs, cameraCpu, receiverCpu, cameraMsPerMb;
    uint64_t lost = 0, failed = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    double seconds = 3, fps = 200, rounds = 3;
    ky::tools::CommandLine line(
        "bench_stream_arv",
        "Usage: bench_stream_arv [--seconds S] [--fps F] [--rounds N]\n"
        "aravis's fake camera and softcam to our KyStreamGEV and KyPipeline over loopback, the\n"
        "senders' CPU side by side (run it inside scripts/netns-run).\n"
        "  --seconds S   time per row and round, 0.1 to 3600 (default 3)\n"
        "  --fps F       frame rate asked of the fake camera, 1 to 10000 (default 200)\n"
        "  --rounds N    rounds per row, medians shown, 1 to 100 (default 3)\n"
        "  -h, --help    show this help\n");
    line.Number("--seconds", seconds, 0.1, 3600);
    line.Number("--fps", fps, 1, 10000);
    line.Number("--rounds", rounds, 1, 100);
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    RequirePrivateNetwork(argv[0]);
    const std::string softcam = SoftcamPath();
    const std::string lineRate = "237.4";  // frames/s of 2448x2048 8-bit on 10 GigE
    const std::vector<std::string> image = {"--width", std::to_string(kWidth), "--height",
                                            std::to_string(kHeight)};
    auto soft = [&](const std::string &name, const std::string &rate, bool offload) {
        Camera camera{name, false, {softcam, "--fps", rate}};
        camera.options.insert(camera.options.end(), image.begin(), image.end());
        if (offload)
            camera.options.push_back("--segmentation-offload");
        return camera;
    };
    const std::vector<Camera> cameras = {
        {"arv-fake-gv-camera, drawing in", true, {"arv-fake-gv-camera-0.8", "-i", kCameraIP}},
        soft("softcam unpaced", "0", false),
        soft("softcam unpaced, offload", "0", true),
        soft("softcam at line rate", lineRate, false),
        soft("softcam at line rate, offload", lineRate, true),
    };
    std::printf(
        "senders -> KyStreamGEV + KyPipeline over loopback, %ux%u Mono8; the fake camera asked for %.0f "
        "frames/s, softcam unpaced and at 10 GigE line rate (%s frames/s); %.1f s per row, medians of "
        "%.0f rounds\n",
        kWidth, kHeight, fps, lineRate.c_str(), seconds, rounds);
    std::printf("%-31s %6s %9s %9s %11s %12s %12s %8s %6s %7s\n", "camera", "packet", "frames/s", "MB/s",
                "camera CPU", "receiver CPU", "cam ms/MB", "vs fake", "lost", "failed");
    for (uint32_t packetSize : {1500u, 9000u}) {
        std::vector<Figures> figures(cameras.size());
        for (int round = 0; round < static_cast<int>(rounds); ++round) {
            for (size_t c = 0; c < cameras.size(); ++c) {
                const Camera &camera = cameras[c];
                SpawnedProcess process{camera.options};
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (camera.aravis) {
                    // The fake camera's sensor is made as wide as ours, then the image and rate set.
                    const std::string setup = "arv-tool-0.8 -a " + std::string(kCameraIP) +
                                              " control 'R[0x11c]=2448' Width=2448 Height=2048 "
                                              "AcquisitionFrameRate=" +
                                              std::to_string(fps) + " > /dev/null";
                    if (std::system(setup.c_str()) != 0) {
                        std::fprintf(stderr, "arv-tool-0.8 could not set the fake camera up\n");
                        return 1;
                    }
                }
                const Row r = Run(process.Pid(), packetSize, seconds);
                const double s = r.seconds > 0 ? r.seconds : 1;
                const double mbs = double(r.whole) * kSize / s / 1e6;
                Figures &f = figures[c];
                f.fps.push_back(r.whole / s);
                f.mbs.push_back(mbs);
                f.cameraCpu.push_back(r.cameraCpu);
                f.receiverCpu.push_back(r.receiverCpu);
                // CPU milliseconds per MB that arrived whole.
                if (mbs > 0)
                    f.cameraMsPerMb.push_back(r.cameraCpu / 100.0 * 1000.0 / mbs);
                f.lost += r.lost;
                f.failed += r.failed;
            }
        }
        const double fake = Median(figures[0].cameraMsPerMb);
        for (size_t c = 0; c < cameras.size(); ++c) {
            const Figures &f = figures[c];
            const double perMb = Median(f.cameraMsPerMb);
            std::printf("%-31s %6u %9.1f %9.1f %10.1f%% %11.1f%% %12.3f %7.2fx %6llu %7llu\n",
                        cameras[c].name.c_str(), packetSize, Median(f.fps), Median(f.mbs),
                        Median(f.cameraCpu), Median(f.receiverCpu), perMb, perMb > 0 ? fake / perMb : 0.0,
                        static_cast<unsigned long long>(f.lost), static_cast<unsigned long long>(f.failed));
        }
    }
    std::printf(
        "(camera CPU is the camera process's whole: the fake camera's includes drawing each frame\n"
        " pixel by pixel in software, about 71 %% of it at this size, so its cam ms/MB and the vs fake\n"
        " column are not its cost of sending alone; softcam's includes filling its test pattern)\n");
    return 0;
}
