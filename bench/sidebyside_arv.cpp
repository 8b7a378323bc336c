// aravis's receiver for the side-by-side benchmark (bench/sidebyside.py), driven through its C API
// the way its C programs drive it (arv-camera-test): ArvCamera on the camera at 127.0.0.1 (or
// --camera), an ArvStream with 16 buffers of the payload size, and the frames taken where asked:
// "app", arv_stream_timeout_pop_buffer and arv_stream_push_buffer on the application's thread, or
// "callback", the stream's new-buffer signal, which aravis emits on its stream thread. The path is
// "ring" (aravis's packet socket, which it opens by itself where the process may: CAP_NET_RAW) or
// "socket" (its UDP socket: ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED). Its socket buffer is
// 64 MiB, as ours. Prints the line of bench_sidebyside_receiver (SideBySideTally.h), its underruns
// the frames aravis dropped for want of a buffer, with aravis's own field:
//   ... packet_socket=0|1
// packet_socket tells whether the process held a packet socket while it took the frames. Run
// inside scripts/netns-run.
//
//   bench_sidebyside_arv --packet-size P --frames N --seconds S --sender-pid PID --path P --mode M
#include <dirent.h>
#include <unistd.h>

#include <arv.h>

#include <fstream>
#include <set>
#include <string>

#include "BenchCpu.h"
#include "SideBySideOptions.h"
#include "SideBySideTally.h"

using namespace ky::bench;

namespace {

constexpr int kBuffers = 16;
constexpr int kSocketBufferBytes = 64 << 20;  // ours (KyStreamGEV's default)

bool Ok(GError *&error, const char *what)
{
    if (error == nullptr)
        return true;
    std::fprintf(stderr, "aravis receiver: %s failed: %s\n", what, error->message);
    g_clear_error(&error);
    return false;
}

void Take(SideBySideTally &tally, ArvStream *stream, ArvBuffer *buffer)
{
    tally.Take(arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS, arv_buffer_get_frame_id(buffer));
    arv_stream_push_buffer(stream, buffer);
}

// The new-buffer signal, on aravis's stream thread: the buffer it announces is popped and given back.
void OnNewBuffer(ArvStream *stream, void *user)
{
    if (ArvBuffer *buffer = arv_stream_try_pop_buffer(stream))
        Take(*static_cast<SideBySideTally *>(user), stream, buffer);
}

// Whether this process holds a packet socket other than `tap`: one of its descriptors in
// /proc/net/packet.
bool PacketSocketOpen(int tap)
{
    std::ifstream table("/proc/net/packet");
    std::set<std::string> inodes;
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line))
        inodes.insert(line.substr(line.find_last_of(' ') + 1));
    bool open = false;
    if (DIR *directory = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(directory)) {
            if (tap >= 0 && std::to_string(tap) == entry->d_name)
                continue;
            char target[64] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
            const std::string name(target, length > 0 ? static_cast<size_t>(length) : 0);
            if (name.rfind("socket:[", 0) == 0 && inodes.count(name.substr(8, name.size() - 9)))
                open = true;
        }
        closedir(directory);
    }
    return open;
}

}  // namespace

int main(int argc, char **argv)
{
    SideBySideOptions options;
    bool ring = true;
    ky::tools::CommandLine line(
        "bench_sidebyside_arv",
        std::string("Usage: bench_sidebyside_arv [--packet-size P] [--frames N] [--seconds S]\n"
                    "                            [--sender-pid PID] [--camera ADDRESS]\n"
                    "                            [--path ring|socket] [--mode app|callback]\n"
                    "aravis's receiver for bench/sidebyside.py, through its C API: takes frames from the\n"
                    "camera (at 127.0.0.1 unless told) and prints one result line (run it inside\n"
                    "scripts/netns-run).\n") +
            kSideBySideOptionsHelp +
            "  --path P          ring (aravis's packet socket, where the process may open one; the\n"
            "                    default) or socket (its UDP socket)\n"
            "  --mode M          where frames are taken: app (popped on this thread; the default) or\n"
            "                    callback (the new-buffer signal, on aravis's stream thread)\n"
            "  -h, --help        show this help\n");
    AddSideBySideOptions(line, options);
    line.Value("--path", [&ring](const std::string &path) {
        if (path != "ring" && path != "socket")
            return std::string("takes ring or socket");
        ring = path == "ring";
        return std::string();
    });
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    RequirePrivateNetwork(argv[0]);

    GError *error = nullptr;
    ArvCamera *device = arv_camera_new(options.camera.c_str(), &error);
    if (!Ok(error, "connect"))
        return 1;
    arv_camera_gv_set_packet_size(device, static_cast<gint>(options.packetSize), &error);
    if (!Ok(error, "packet size")) {
        g_object_unref(device);
        return 1;
    }
    arv_camera_gv_set_stream_options(device, ring ? ARV_GV_STREAM_OPTION_NONE
                                                  : ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
    ArvStream *stream = arv_camera_create_stream(device, nullptr, nullptr, &error);
    const guint payload = stream ? arv_camera_get_payload(device, &error) : 0;
    if (!Ok(error, "stream") || stream == nullptr || payload == 0) {
        if (stream)
            g_object_unref(stream);
        g_object_unref(device);
        return 1;
    }
    // Left alone, aravis keeps the system's default socket buffer, which a burst of one large frame
    // overflows.
    g_object_set(stream, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size",
                 kSocketBufferBytes, nullptr);
    for (int i = 0; i < kBuffers; ++i)
        arv_stream_push_buffer(stream, arv_buffer_new_allocate(payload));
    SideBySideTally tally(options.frames, options.seconds, options.sender, [stream] {
        guint64 completed = 0, failures = 0, underruns = 0;
        arv_stream_get_statistics(stream, &completed, &failures, &underruns);
        return static_cast<uint64_t>(underruns);
    });
    if (options.callback) {
        g_signal_connect(stream, "new-buffer", G_CALLBACK(OnNewBuffer), &tally);
        arv_stream_set_emit_signals(stream, TRUE);
    }
    arv_camera_start_acquisition(device, &error);
    bool started = Ok(error, "acquisition start");
    if (started && options.callback) {
        tally.WaitClosed();
    } else {
        while (started && tally.Open())
            if (ArvBuffer *buffer = arv_stream_timeout_pop_buffer(stream, 1000000))
                Take(tally, stream, buffer);
    }
    const bool packetSocket = PacketSocketOpen(tally.TapDescriptor());
    if (started)
        arv_camera_stop_acquisition(device, nullptr);  // the figures are taken; the camera is released next
    arv_stream_set_emit_signals(stream, FALSE);
    g_object_unref(stream);  // joins the stream thread: no signal after this
    g_object_unref(device);
    if (started)
        tally.Print("packet_socket=" + std::to_string(packetSocket ? 1 : 0));
    return started ? 0 : 1;
}
