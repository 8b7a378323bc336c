#!/usr/bin/python3
"""Buffers queued by hand on an open stream through the Python module, on the packet ring and on
the socket: a program that opens a KyStreamGEV (PacketRing as it comes, or 0 for the socket),
aims softcam at it, then allocates and queues its buffers one by one (24 of 2448x2048 Mono8 by
default) before the camera starts. Per round and path it times the whole of that (each buffer's
KyBuffer, Alloc and KyStream_QueueBuffer) and the queueing calls alone, and reads the stream's
PacketRingBytes afterwards. The paths take turns, the first alternating from round to round; the
table gives median, 95th percentile and most over the rounds, in milliseconds.

Run inside a private network namespace (PYTHONPATH must name the folder of the built module):
  scripts/netns-run /usr/bin/python3 bench/stream_queue.py SOFTCAM [--rounds N] [--buffers N]
      [--width W] [--height H]
Prints figures; asserts nothing.
"""
import argparse
import os
import subprocess
import sys
import time

CAMERA_IP = "127.0.0.1"
PATHS = (("ring", None), ("socket", 0))


def require_private_network():
    interfaces = set(os.listdir("/sys/class/net"))
    if any(name != "lo" and not name.startswith("ky") for name in interfaces):
        raise SystemExit("stream_queue.py opens sockets: run it inside scripts/netns-run")


def connect(native, ky, seconds):
    """The controller, once softcam answers (None after `seconds`)."""
    end = time.monotonic() + seconds
    while True:
        controller = ky.KyDeviceGEV()
        if native.KyDeviceGEV_Connect(controller, CAMERA_IP).IsOK():
            return controller
        if time.monotonic() > end:
            return None
        time.sleep(0.2)


def queue_round(native, ky, controller, ring_use, buffers, size):
    """(whole ms, queueing ms, ring bytes) of one program's queueing, or None."""
    stream = ky.KyStreamGEV()
    parameters = native.KyStream_GetParameters(stream)
    if ring_use is not None and not native.KyGenParameterArray_SetIntegerValue(parameters, "PacketRing",
                                                                                 ring_use).IsOK():
        return None
    if not native.KyStreamGEV_Open(stream, CAMERA_IP, 0).IsOK():
        return None
    kept = []
    try:
        ip, port = native.KyStreamGEV_GetLocalIPAddress(stream), native.KyStreamGEV_GetLocalPort(stream)
        native.KyDeviceGEV_SetStreamDestination(controller, ip, port)
        queueing = 0.0
        start = time.perf_counter()
        for _ in range(buffers):
            buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
            if not buffer.Alloc(size).IsOK():
                return None
            before = time.perf_counter()
            if native.KyStream_QueueBuffer(stream, buffer).GetCode() != ky.KY_PENDING:
                return None
            queueing += time.perf_counter() - before
            kept.append(buffer)
        whole = time.perf_counter() - start
        r, ring = native.KyGenParameterArray_GetIntegerValue(parameters, "PacketRingBytes")
        return whole * 1000, queueing * 1000, ring
    finally:
        native.KyStream_AbortQueuedBuffers(stream)
        for _ in range(len(kept)):
            native.KyStream_RetrieveBuffer(stream, 1000)
        native.KyStream_Close(stream)
        del kept


def quantile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))] if ordered else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("softcam")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--buffers", type=int, default=24)
    parser.add_argument("--width", type=int, default=2448)
    parser.add_argument("--height", type=int, default=2048)
    args = parser.parse_args()
    if not (1 <= args.rounds <= 1000 and 1 <= args.buffers <= 256 and 16 <= args.width <= 8192
            and 16 <= args.height <= 8192):
        parser.error("--rounds 1 to 1000, --buffers 1 to 256, --width and --height 16 to 8192")
    require_private_network()
    import _tavro_python as native
    import tavro_python as ky

    camera = subprocess.Popen([args.softcam, "--serial", "QUEUE0001", "--width", str(args.width), "--height",
                               str(args.height)], stdout=subprocess.DEVNULL)
    try:
        controller = connect(native, ky, 20)
        if controller is None:
            raise SystemExit("softcam did not answer")
        size = native.KyDevice_GetPayloadSize(controller)
        print(f"{args.buffers} buffers of {size} bytes allocated and queued one by one on an open stream; "
              f"{args.rounds} rounds", flush=True)
        figures = {name: ([], [], set()) for name, _ in PATHS}
        failed = 0
        for round_number in range(args.rounds):
            order = PATHS if round_number % 2 == 0 else tuple(reversed(PATHS))
            for name, ring_use in order:
                result = queue_round(native, ky, controller, ring_use, args.buffers, size)
                if result is None:
                    failed += 1
                    continue
                figures[name][0].append(result[0])
                figures[name][1].append(result[1])
                figures[name][2].add(result[2])
        native.KyDevice_Disconnect(controller)
        print("| path | alloc + queue median | p95 | max | queue calls median | p95 | max | ring bytes | rounds |")
        print("|---|---|---|---|---|---|---|---|---|")
        for name, _ in PATHS:
            whole, queueing, ring = figures[name]
            cells = [name]
            for values in (whole, queueing):
                cells += ["%.1f" % quantile(values, q) for q in (0.5, 0.95)]
                cells.append("%.1f" % (max(values) if values else float("nan")))
            cells += [",".join(str(b) for b in sorted(ring)), str(len(whole))]
            print("| " + " | ".join(cells) + " |")
        if failed:
            print(f"{failed} rounds failed")
    finally:
        camera.terminate()
        camera.wait()


if __name__ == "__main__":
    sys.exit(main())
