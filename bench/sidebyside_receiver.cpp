// Our receiver for the side-by-side benchmark (bench/sidebyside.py): connects to the camera at
// 127.0.0.1 (or --camera) the way kydemo does (KyDeviceGEV, KyStreamGEV, KyPipeline), reading the stream
// through the path asked for (the stream's PacketRing parameter: "ring" wherever the process may
// open one, loopback included; "socket" the UDP socket; "default" the stream's own choice), and
// takes the frames where asked: "app", RetrieveNextBuffer on the application's thread, or
// "callback", in the pipeline's OnBufferReady on the thread the SDK calls it on. It skips a few
// warm-up frames, then takes a bounded number of frames within a bounded time and prints one line
// (SideBySideTally.h):
//   result frames=N incomplete=N lost=N seconds=S receiver_cpu=S sender_cpu=S switches=N underruns=N
//          [latency_ms=M latency_p99_ms=P latency_frames=N] ring_bytes=N ring_drops=N ring_freezes=N
// underruns counts the frames the pipeline let go for want of a buffer (PipelineImagesDropped);
// ring_bytes is the size of the packet ring the stream was read through (0: its UDP socket),
// ring_drops and ring_freezes the kernel's counters of it over the whole run (records it dropped
// with every block still being read, and the times it found so). Run inside scripts/netns-run.
//
//   bench_sidebyside_receiver --packet-size P --frames N --seconds S --sender-pid PID --path P --mode M
#include <cstdio>
#include <memory>
#include <string>

#include "BenchCpu.h"
#include "SideBySideOptions.h"
#include "SideBySideTally.h"
#include "CommandLine.h"
#include "ky/apputils/KyAcquisitionStateManager.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyPipeline.h"
#include "ky/stream/KyPipelineEventSink.h"
#include "ky/stream/KyStreamGEV.h"

using namespace ky::bench;

namespace {

struct DeviceRelease
{
    void operator()(KyDevice *device) const { KyDevice::Free(device); }
};

bool Ok(const KyResult &result, const char *what)
{
    if (!result.IsOK())
        std::fprintf(stderr, "receiver: %s failed: %s %s\n", what, result.GetCodeString().GetAscii(),
                     result.GetDescription().GetAscii());
    return result.IsOK();
}

// Takes each buffer as the pipeline announces it, on the pipeline's thread.
class CallbackTaker : public KyPipelineEventSink
{
public:
    explicit CallbackTaker(SideBySideTally &tally) : mTally(tally) { }

    void OnBufferReady(KyPipeline *pipeline) override
    {
        KyBuffer *buffer = nullptr;
        KyResult operation;
        while (pipeline->RetrieveNextBuffer(&buffer, 0, &operation).IsOK()) {
            mTally.Take(operation.IsOK(), buffer->GetBlockID());
            (void)pipeline->ReleaseBuffer(buffer);  // the pipeline lent it: it takes it back
        }
    }

private:
    SideBySideTally &mTally;
};

}  // namespace

int main(int argc, char **argv)
{
    SideBySideOptions options;
    int64_t packetRing = -1;  // -1: the stream's own choice
    ky::tools::CommandLine line(
        "bench_sidebyside_receiver",
        std::string(
            "Usage: bench_sidebyside_receiver [--packet-size P] [--frames N] [--seconds S]\n"
            "                                 [--sender-pid PID] [--camera ADDRESS]\n"
            "                                 [--path default|ring|socket] [--mode app|callback]\n"
            "Our receiver for bench/sidebyside.py: takes frames from the camera (at 127.0.0.1 unless\n"
            "told) and prints one result line (run it inside scripts/netns-run).\n") +
            kSideBySideOptionsHelp +
            "  --path P          how the stream is read: ring (a packet ring; without CAP_NET_RAW\n"
            "                    the socket serves), socket (its UDP socket) or default (the\n"
            "                    stream's own choice; the default)\n"
            "  --mode M          where frames are taken: app (RetrieveNextBuffer on this thread; the\n"
            "                    default) or callback (the pipeline's OnBufferReady, on its thread)\n"
            "  -h, --help        show this help\n");
    AddSideBySideOptions(line, options);
    line.Value("--path", [&packetRing](const std::string &path) {
        // The stream's PacketRing parameter: 0 never, 2 wherever it can; -1 leaves it as it is.
        if (path == "ring")
            packetRing = 2;
        else if (path == "socket")
            packetRing = 0;
        else if (path == "default")
            packetRing = -1;
        else
            return std::string("takes default, ring or socket");
        return std::string();
    });
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    RequirePrivateNetwork(argv[0]);

    KyResult result;
    std::unique_ptr<KyDevice, DeviceRelease> device(
        KyDevice::CreateAndConnect(KyString(options.camera), &result));
    auto *gev = dynamic_cast<KyDeviceGEV *>(device.get());
    if (!Ok(result, "connect") || gev == nullptr)
        return 1;
    KyStreamGEV stream;
    if (packetRing >= 0 &&
        !Ok(stream.GetParameters()->SetIntegerValue(KyString("PacketRing"), packetRing), "receive path"))
        return 1;
    if (!Ok(stream.Open(KyString(options.camera)), "stream open") ||
        !Ok(gev->SetPacketSize(options.packetSize), "packet size") ||
        !Ok(gev->SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort()),
            "stream destination"))
        return 1;
    // Frames the pipeline let go for want of a buffer the application had given back.
    SideBySideTally tally(options.frames, options.seconds, options.sender, [&stream] {
        int64_t dropped = 0;
        (void)stream.GetParameters()->GetIntegerValue(KyString("PipelineImagesDropped"), dropped);
        return static_cast<uint64_t>(dropped);
    });
    CallbackTaker taker(tally);
    KyPipeline pipeline(&stream);
    pipeline.SetBufferSize(device->GetPayloadSize());
    if (options.callback && !Ok(pipeline.RegisterEventSink(&taker), "event sink"))
        return 1;
    if (!Ok(pipeline.SetBufferCount(16), "buffers") || !Ok(pipeline.Start(), "pipeline start"))
        return 1;
    KyAcquisitionStateManager manager(device.get(), &stream);
    if (!Ok(manager.Start(), "acquisition start"))
        return 1;

    if (options.callback) {
        tally.WaitClosed();
    } else {
        while (tally.Open()) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            if (pipeline.RetrieveNextBuffer(&buffer, 1000, &operation).IsFailure())
                continue;
            tally.Take(operation.IsOK(), buffer->GetBlockID());
            (void)pipeline.ReleaseBuffer(buffer);  // the pipeline lent it: it takes it back
        }
    }
    int64_t ringBytes = 0, ringDrops = 0, ringFreezes = 0;
    // The stream's own features: always there.
    (void)stream.GetParameters()->GetIntegerValue(KyString("PacketRingBytes"), ringBytes);
    (void)stream.GetParameters()->GetIntegerValue(KyString("PacketRingDrops"), ringDrops);
    (void)stream.GetParameters()->GetIntegerValue(KyString("PacketRingFreezes"), ringFreezes);
    (void)manager.Stop();   // the figures are taken; the device is closed next either way
    (void)pipeline.Stop();  // refused only when it never started
    if (options.callback)
        (void)pipeline.UnregisterEventSink(&taker);  // registered above
    tally.Print("ring_bytes=" + std::to_string(ringBytes) + " ring_drops=" + std::to_string(ringDrops) +
                " ring_freezes=" + std::to_string(ringFreezes));
    return 0;
}
