#!/usr/bin/python3
"""softcam's stream taken by our receiver (KyDeviceGEV + KyStreamGEV + KyPipeline, in
bench_sidebyside_receiver) and by aravis's receiver (ArvCamera/ArvStream driven through its C API,
in bench_sidebyside_arv), side by side on the same receive path and in the same hand-over mode, for
2448x2048 Mono8 at 30 frames/s (--large-fps: up to 237.4, 10 GigE line rate) and 640x480 Mono8 at
60 frames/s, each with packets of 1500 and 9000 bytes. Both receivers keep up with the default
rates; at a rate one of them does not, its CPU per frame is over fewer frames than were sent, and
its lost frames and underruns (frames dropped for want of a buffer) say so in its row.

Each receiver reads the stream through each path:
  - ring: a packet socket ring (PACKET_RX_RING). Ours is asked for it through the stream's
    PacketRing parameter (2: wherever the process may, loopback included), aravis's takes its
    packet socket by itself where the process may. Needs CAP_NET_RAW: without it these rows are
    left out.
  - socket: a plain UDP socket. Ours with PacketRing 0, aravis's with its packet socket
    switched off (ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED), as both read without CAP_NET_RAW.
and takes the frames in each mode:
  - app: on the application's thread (ours RetrieveNextBuffer/ReleaseBuffer, aravis's
    arv_stream_timeout_pop_buffer/arv_stream_push_buffer), 16 buffers each.
  - callback: on the thread the library calls (ours the pipeline's OnBufferReady, aravis's
    new-buffer signal on its stream thread).
Both receivers' socket buffers are 64 MiB (ours by default, aravis's set so).
The path column names the path asked for; a round in which a receiver was seen on the other path
(ours reports its ring's size, aravis's whether it held a packet socket) is told under the row.

On loopback the kernel delivers each datagram in the sending process, and copies it into a
packet ring there too, so the sender's CPU changes with the receiver's path: each row shows the
receiver's, the sender's and the total CPU per frame. CPU is user + system time of each process
over the receive window (the receiver's own process; softcam's threads' run time from
/proc/<pid>/task/*/schedstat). The receiver's CPU per frame is over the frames it took (whole or
incomplete), the sender's over the frames it sent in the window (the block ids that went by,
whether taken whole, incomplete or lost), the total is their sum; a sender short of a core falls
behind the rate it was asked for (sent/s). The receivers take turns for a number of rounds on the
same stream, the one that goes first alternating from round to round, as single runs on a shared
machine differ widely; every column is the median of its own figures over the rounds that took
frames (their count in the rounds column), and rcv range the lowest and highest receiver CPU per
frame of a round. Latency is the time from a frame's last packet (its trailer) reaching the host
to the frame being taken, from a packet socket of the receiver's process that the kernel hands
only the trailers, read after the window (only with CAP_NET_RAW, else '-'): the median of the
rounds' medians and of their 99th percentiles. The counts (incomplete, lost, underruns) are totals
over the rounds. The receiver's context switches per frame (its threads going to sleep or being
preempted, over the window) show its fixed cost per frame in wake-ups, which the CPU figures of
small frames only show through a shared machine's noise. The last columns put our receiver's
CPU, total CPU and context switches per frame against aravis's on the same path and mode.
Prints figures; asserts nothing.

Run inside a private network namespace:
  scripts/netns-run /usr/bin/python3 bench/sidebyside.py SOFTCAM RECEIVER ARV_RECEIVER
      [FRAMES [SECONDS [ROUNDS]]] [--frame-size all|large|small] [--packet-size all|1500|9000]
      [--large-fps F] [--paths ring,socket] [--modes app,callback] [--sender-cpus LIST]
      [--receiver-cpus LIST]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

WIDTH, HEIGHT = 2448, 2048
PAYLOAD = WIDTH * HEIGHT
LINE_RATE = 1.19e9  # bytes of payload per second on 10 GigE
LINE_RATE_FPS = LINE_RATE / PAYLOAD
LARGE_FPS = 30.0  # a rate both receivers keep up with: CPU per frame over every frame sent
SMALL_FPS = 60.0
# pixel format, packet size, width, height; the large frames at --large-fps, the small ones at a
# camera's usual rate, which shows each receiver's fixed cost per frame (wake-ups, timers,
# hand-over), not its copy. Neither receiver looks at the pixels: one 8-bit format stands for all.
CASES = [("Mono8", 1500, WIDTH, HEIGHT), ("Mono8", 9000, WIDTH, HEIGHT), ("Mono8", 1500, 640, 480),
         ("Mono8", 9000, 640, 480)]
PATHS = ["ring", "socket"]
MODES = ["app", "callback"]
CAP_NET_RAW = 13


def require_private_network():
    """The receivers this script starts open sockets: only inside scripts/netns-run."""
    if any(name != "lo" and not name.startswith("ky") for name in os.listdir("/sys/class/net")):
        raise SystemExit("sidebyside.py opens sockets: run it inside scripts/netns-run")


def may_open_ring():
    """Whether this process (and so the receivers it starts) may open a packet socket."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("CapEff:"):
                return bool(int(line.split()[1], 16) >> CAP_NET_RAW & 1)
    return False


def load_average():
    with open("/proc/loadavg") as load:
        return " ".join(load.read().split()[:3])


def cpu_list(text):
    """A CPU list as taskset takes it (0,2-3) as a set of CPU numbers."""
    cpus = set()
    try:
        for part in text.split(","):
            first, _, last = part.partition("-")
            cpus.update(range(int(first), int(last or first) + 1))
    except ValueError:
        raise argparse.ArgumentTypeError(f"takes a CPU list such as 2,3 or 4-7, not '{text}'")
    if not cpus or min(cpus) < 0:
        raise argparse.ArgumentTypeError(f"takes a CPU list such as 2,3 or 4-7, not '{text}'")
    return cpus


def choices(allowed):
    def parse(text):
        chosen = text.split(",")
        if not chosen or any(c not in allowed for c in chosen):
            raise argparse.ArgumentTypeError(f"takes a comma list of {', '.join(allowed)}, not '{text}'")
        return [c for c in allowed if c in chosen]
    return parse


def pinned(cpus):
    """What a child runs first: only on these CPUs (None: wherever this process may)."""
    return None if cpus is None else lambda: os.sched_setaffinity(0, cpus)


def start_softcam(softcam, pixel_format, width, height, fps, cpus):
    process = subprocess.Popen([softcam, "--fps", f"{fps:.1f}", "--width", str(width), "--height", str(height),
                                "--pixel-format", pixel_format], stdout=subprocess.PIPE, text=True,
                               preexec_fn=pinned(cpus))
    while not process.stdout.readline().startswith("ready"):
        if process.poll() is not None:
            raise SystemExit("softcam did not start")
    return process


def receive(program, sender_pid, packet_size, frames, seconds, path, mode, cpus):
    """Runs one receiver program; returns its figures and the path it was seen on (None: no result)."""
    try:
        output = subprocess.run([program, "--packet-size", str(packet_size), "--frames", str(frames),
                                 "--seconds", str(seconds), "--sender-pid", str(sender_pid), "--path", path,
                                 "--mode", mode], capture_output=True, text=True, timeout=seconds + 30,
                                preexec_fn=pinned(cpus))
    except subprocess.TimeoutExpired:
        sys.stderr.write(f"{os.path.basename(program)} did not end\n")
        return None
    for line in output.stdout.splitlines():
        if line.startswith("result "):
            figures = {key: float(value) for key, value in (item.split("=") for item in line.split()[1:])}
            on_ring = figures.get("ring_bytes", 0) > 0 or figures.get("packet_socket", 0) > 0
            figures["path"] = "ring" if on_ring else "socket"
            return figures
    sys.stderr.write(output.stderr)
    return None


COLUMNS = ["sent/s", "frames/s", "rcv CPU%", "snd CPU%", "rcv ms/fr", "snd ms/fr", "tot ms/fr", "rcv sw/fr"]
COUNTS = ["incpl", "lost", "undrn"]  # totals over the rounds
LATENCY = ["lat ms", "lat p99"]  # medians over the rounds that measured it


def columns(f):
    """One round's figures as the table's columns; None when the round took no frame."""
    received = f["frames"] + f["incomplete"]
    sent = received + f["lost"]
    if received == 0 or f["seconds"] <= 0:
        return None
    receiver_ms = 1000 * f["receiver_cpu"] / received
    sender_ms = 1000 * f["sender_cpu"] / sent
    return {"sent/s": sent / f["seconds"], "frames/s": f["frames"] / f["seconds"],
            "rcv CPU%": 100 * f["receiver_cpu"] / f["seconds"], "snd CPU%": 100 * f["sender_cpu"] / f["seconds"],
            "rcv ms/fr": receiver_ms, "snd ms/fr": sender_ms, "tot ms/fr": receiver_ms + sender_ms,
            "rcv sw/fr": f["switches"] / received, "incpl": f["incomplete"], "lost": f["lost"],
            "undrn": f.get("underruns", 0), "lat ms": f.get("latency_ms"), "lat p99": f.get("latency_p99_ms")}


def medians(rounds):
    """Each column's median over the rounds that took frames, and the receiver CPU's range; None
    when no round took a frame."""
    taken = [c for c in (columns(f) for f in rounds if f is not None) if c is not None]
    if not taken:
        return None
    spread = [c["rcv ms/fr"] for c in taken]
    latency = {name: [c[name] for c in taken if c[name] is not None] for name in LATENCY}
    return {name: statistics.median(c[name] for c in taken) for name in COLUMNS} | {
        name: sum(c[name] for c in taken) for name in COUNTS} | {
        name: statistics.median(values) if values else None for name, values in latency.items()} | {
        "rounds": len(taken), "low": min(spread), "high": max(spread)}


RATIOS = ("rcv ms/fr", "tot ms/fr", "rcv sw/fr")


def row(image, packet_size, path, mode, name, rounds, figures, versus):
    head = f"{image:13} {packet_size:6} {path:6} {mode:8} {name:6}"
    if figures is None:
        print(f"{head} no figures (no round took a frame)", flush=True)
        return
    ratios = ""
    if versus is not None:
        ratios = "".join(f" {figures[c] / versus[c]:6.2f}x" if versus[c] > 0 else f" {'-':>7}" for c in RATIOS)
    spread = f"{figures['low']:.3f}-{figures['high']:.3f}"
    latency = "".join(f" {figures[c]:7.3f}" if figures[c] is not None else f" {'-':>7}" for c in LATENCY)
    print(f"{head} {figures['rounds']:6} {figures['sent/s']:7.1f} {figures['frames/s']:8.1f} "
          f"{figures['rcv CPU%']:8.1f} {figures['snd CPU%']:8.1f} {figures['rcv ms/fr']:9.3f} {spread:>13} "
          f"{figures['snd ms/fr']:9.3f} {figures['tot ms/fr']:9.3f} {figures['rcv sw/fr']:9.2f} "
          f"{figures['incpl']:5g} {figures['lost']:5g} {figures['undrn']:5g}{latency}{ratios}", flush=True)
    off_path = sum(1 for f in rounds if f is not None and f["path"] != path)
    if off_path:
        print(f"{'':37}! {name} read another path than {path} in {off_path} of {len(rounds)} rounds", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], prog="sidebyside.py")
    parser.add_argument("softcam", help="the softcam program")
    parser.add_argument("receiver", help="the bench_sidebyside_receiver program (ours)")
    parser.add_argument("arv_receiver", help="the bench_sidebyside_arv program (aravis's)")
    parser.add_argument("frames", nargs="?", type=int, default=600, help="frames per receiver and round (600)")
    parser.add_argument("seconds", nargs="?", type=float, default=10.0, help="at most this long per round (10)")
    parser.add_argument("rounds", nargs="?", type=int, default=5, help="rounds per row, medians shown (5)")
    parser.add_argument("--frame-size", choices=["all", "large", "small"], default="all",
                        help=f"only the rows of {WIDTH}x{HEIGHT} (large) or of 640x480 (small); default all")
    parser.add_argument("--packet-size", choices=["all", "1500", "9000"], default="all",
                        help="only the rows of this packet size; default all")
    parser.add_argument("--large-fps", type=float, default=LARGE_FPS,
                        help=f"frames/s of the {WIDTH}x{HEIGHT} rows, 1 to {LINE_RATE_FPS:.1f} (10 GigE line rate; "
                             f"default {LARGE_FPS:g}, which both receivers keep up with)")
    parser.add_argument("--paths", type=choices(PATHS), default=PATHS,
                        help="receive paths, comma-separated (default ring,socket; ring needs CAP_NET_RAW)")
    parser.add_argument("--modes", type=choices(MODES), default=MODES,
                        help="where frames are taken, comma-separated (default app,callback)")
    parser.add_argument("--sender-cpus", type=cpu_list, help="CPUs softcam runs on (default: any)")
    parser.add_argument("--receiver-cpus", type=cpu_list, help="CPUs both receivers run on (default: any)")
    arguments = parser.parse_args()
    frames, seconds, rounds = arguments.frames, arguments.seconds, arguments.rounds
    if not (1 <= frames <= 100000 and 0 < seconds <= 3600 and 1 <= rounds <= 100):
        parser.error("frames takes 1 to 100000, seconds 0 to 3600, rounds 1 to 100")
    large_fps = arguments.large_fps
    if not 1 <= large_fps <= round(LINE_RATE_FPS, 1):
        parser.error(f"--large-fps takes 1 to {LINE_RATE_FPS:.1f}")
    require_private_network()
    paths = arguments.paths
    if "ring" in paths and not may_open_ring():
        paths = [p for p in paths if p != "ring"]
        print("ring rows left out: this process lacks CAP_NET_RAW")
    pinning = (f"softcam on CPUs {sorted(arguments.sender_cpus) if arguments.sender_cpus else 'any'}, "
               f"receivers on CPUs {sorted(arguments.receiver_cpus) if arguments.receiver_cpus else 'any'}")
    print(f"softcam asked for {large_fps:g} frames/s of {WIDTH}x{HEIGHT} ({large_fps * PAYLOAD / 1e9:.2f} GB/s; "
          f"10 GigE line rate is {LINE_RATE_FPS:.1f}) and for {SMALL_FPS:g} frames/s of 640x480, {frames} frames "
          f"(at most {seconds:g} s) per receiver after 20 warm-up frames, loopback; {pinning}; each column the "
          f"median of {rounds} rounds; load average {load_average()}")
    print("path: ring = packet socket ring, socket = UDP socket; mode: app = frames taken on the application's "
          "thread,\ncallback = on the library's thread; CPU per frame: rcv over the frames taken, snd over the frames "
          "sent, tot their sum;\nrcv sw/fr: the receiving process's context switches per frame taken; incpl, lost, "
          "undrn: frames taken\nincomplete, never taken, dropped for want of a buffer (totals over the rounds); "
          "lat ms, lat p99: last packet in to\nframe taken, median and 99th percentile (ms); vs arv: ours "
          "against aravis's (C API) on the same path and mode\n(receiver CPU, total CPU, context switches)")
    print(f"{'image':13} {'packet':>6} {'path':6} {'mode':8} {'rcvr':6} {'rounds':>6} {'sent/s':>7} {'frames/s':>8} "
          f"{'rcv CPU%':>8} {'snd CPU%':>8} {'rcv ms/fr':>9} {'rcv range':>13} {'snd ms/fr':>9} {'tot ms/fr':>9} "
          f"{'rcv sw/fr':>9} {'incpl':>5} {'lost':>5} {'undrn':>5} {'lat ms':>7} {'lat p99':>7} {'rcv/arv':>7} "
          f"{'tot/arv':>7} {'sw/arv':>7}")
    programs = {"ours": arguments.receiver, "aravis": arguments.arv_receiver}
    for pixel_format, packet_size, width, height in CASES:
        fps = large_fps if width == WIDTH else SMALL_FPS
        if arguments.frame_size != "all" and (width == WIDTH) != (arguments.frame_size == "large"):
            continue
        if arguments.packet_size != "all" and packet_size != int(arguments.packet_size):
            continue
        process = start_softcam(arguments.softcam, pixel_format, width, height, fps, arguments.sender_cpus)
        try:
            figures = {(path, mode, name): [] for path in paths for mode in arguments.modes for name in programs}
            for index in range(rounds):
                # Each side goes first in every other round: neither always meets the other's leftovers.
                order = list(programs) if index % 2 == 0 else list(reversed(programs))
                for path in paths:
                    for mode in arguments.modes:
                        for name in order:
                            figures[(path, mode, name)].append(
                                receive(programs[name], process.pid, packet_size, frames, seconds, path, mode,
                                        arguments.receiver_cpus))
                            time.sleep(0.3)
            image = f"{width}x{height}"
            for path in paths:
                for mode in arguments.modes:
                    mine = medians(figures[(path, mode, "ours")])
                    theirs = medians(figures[(path, mode, "aravis")])
                    row(image, packet_size, path, mode, "ours", figures[(path, mode, "ours")], mine, theirs)
                    row(image, packet_size, path, mode, "aravis", figures[(path, mode, "aravis")], theirs, None)
        finally:
            process.terminate()
            process.wait(timeout=10)
    print(f"load average at the end {load_average()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
