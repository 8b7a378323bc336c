#!/usr/bin/python3
"""Acquisitions one after the other through the Python module's KyPipeline, as an application
that opens the camera for each: connect, open a stream, start a pipeline of 16 buffers, start
softcam's stream, retrieve a number of buffers each checked pixel by pixel against softcam's test
pattern, stop, close. Per cycle it reads the stream's PacketRingDrops (records the kernel dropped
because the packet ring was full) and prints how many cycles had none and how many were whole.
Meant to be run beside other loads (see bench_camctrl_cycles).

Run inside a private network namespace:
  scripts/netns-run /usr/bin/python3 bench/pipeline_cycles.py SOFTCAM [--seconds S] [--width W]
      [--height H] [--fps F] [--test-drop F] [--grabs N]
(PYTHONPATH must name the folder of the built module.) Prints figures; asserts nothing.
"""
import argparse
import os
import subprocess
import sys
import time

import numpy

CAMERA_IP = "127.0.0.1"
BUFFERS = 16
WAIT_MS = 2000
# softcam's stream features of channel 0: a non-zero write starts or stops streaming.
ACQUISITION_START, ACQUISITION_STOP = 0x3FFF101C, 0x3FFF1020


def require_private_network():
    interfaces = set(os.listdir("/sys/class/net"))
    if any(name != "lo" and not name.startswith("ky") for name in interfaces):
        raise SystemExit("pipeline_cycles.py opens sockets: run it inside scripts/netns-run")


def connect(native, seconds):
    """The device, once softcam answers (None after `seconds`)."""
    end = time.monotonic() + seconds
    while True:
        r, device = native.KyDevice_CreateAndConnect(CAMERA_IP)
        if r.IsOK():
            return device
        if time.monotonic() > end:
            return None
        time.sleep(0.2)


def cycle(native, ky, base, width, height, grabs):
    """One acquisition: (whole, ring drops, first faulted retrieval or 0)."""
    device = connect(native, 10)
    if device is None:
        return False, 0, -1
    r, stream = native.KyStream_CreateAndOpen(CAMERA_IP)
    if not r.IsOK():
        native.KyDevice_Free(device)
        return False, 0, -1
    pipeline = ky.KyPipeline(stream)
    native.KyPipeline_SetBufferSize(pipeline, width * height)
    native.KyPipeline_SetBufferCount(pipeline, BUFFERS)
    first_fault = 0
    last = None
    try:
        if not native.KyPipeline_Start(pipeline).IsOK():
            return False, 0, -1
        ip = native.KyStreamGEV_GetLocalIPAddress(stream)
        port = native.KyStreamGEV_GetLocalPort(stream)
        native.KyDeviceGEV_SetStreamDestination(device, ip, port)
        native.KyDeviceGEV_WriteRegister(device, ACQUISITION_START, 1)
        for grab in range(1, grabs + 1):
            r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
            if not r.IsOK():
                first_fault = first_fault or grab
                continue
            ok = operation.IsOK()
            block = buffer.GetBlockID()
            if ok:
                image = buffer.GetImage()
                pixels = numpy.frombuffer(image.GetDataPointer(), dtype=numpy.uint8,
                                          count=width * height) if hasattr(image, "GetDataPointer") else None
                if pixels is not None:
                    frame = (int(pixels[0]) * 205) % 256  # pixel (0, 0) is 5 * frame mod 256
                    ok = numpy.array_equal(pixels.reshape(height, width), base + numpy.uint8(5 * frame % 256))
            if not ok or (last is not None and block != last + 1):
                first_fault = first_fault or grab
            last = block
            native.KyPipeline_ReleaseBuffer(pipeline, buffer)
        native.KyDeviceGEV_WriteRegister(device, ACQUISITION_STOP, 1)
        r, drops = native.KyGenParameterArray_GetIntegerValue(native.KyStream_GetParameters(stream),
                                                              "PacketRingDrops")
        native.KyPipeline_Stop(pipeline)
    finally:
        del pipeline
        native.KyStream_Free(stream)
        native.KyDevice_Free(device)
    return first_fault == 0, drops, first_fault


def within(kind, low, high):
    """An argparse type: a `kind` from low to high."""
    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("not a number: '%s'" % text)
        if not low <= value <= high:
            raise argparse.ArgumentTypeError("takes %s to %s, not '%s'" % (low, high, text))
        return value
    return parse


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("softcam")
    # The same ranges as bench_camctrl_cycles: a run is bounded in time.
    parser.add_argument("--seconds", type=within(float, 1, 7200), default=150)
    parser.add_argument("--width", type=within(int, 16, 4096), default=1280)
    parser.add_argument("--height", type=within(int, 16, 4096), default=960)
    parser.add_argument("--fps", type=within(float, 1, 1000), default=60)
    parser.add_argument("--test-drop", type=within(float, 0, 0.5), default=0.03)
    parser.add_argument("--grabs", type=within(int, 1, 100000), default=100)
    args = parser.parse_args()
    require_private_network()
    import _tavro_python as native
    import tavro_python as ky

    x = numpy.arange(args.width, dtype=numpy.uint32)[numpy.newaxis, :]
    y = numpy.arange(args.height, dtype=numpy.uint32)[:, numpy.newaxis]
    base = ((x + 3 * y + ((x ^ y) >> 4)) % 256).astype(numpy.uint8)
    camera = subprocess.Popen([args.softcam, "--serial", "PYCYCLE01", "--width", str(args.width),
                               "--height", str(args.height), "--fps", str(args.fps),
                               "--test-drop", str(args.test_drop)], stdout=subprocess.DEVNULL)
    try:
        print(f"softcam {args.width}x{args.height} Mono8 at {args.fps} frames/s, {args.test_drop} of its "
              f"packets left out; KyPipeline cycles of {args.grabs} buffers for {args.seconds} s", flush=True)
        cycles = whole = no_drops = failed_start = 0
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            ok, drops, first = cycle(native, ky, base, args.width, args.height, args.grabs)
            cycles += 1
            if first < 0:
                failed_start += 1
                continue
            whole += ok
            no_drops += drops == 0
            if not ok or drops:
                print(f"cycle {cycles}: first fault at retrieval {first}, PacketRingDrops {drops}", flush=True)
        started = cycles - failed_start
        print(f"cycles {cycles}, whole {whole}, PacketRingDrops 0 in {no_drops} "
              f"({100.0 * no_drops / max(started, 1):.1f} %), not started {failed_start}")
    finally:
        camera.terminate()
        camera.wait()


if __name__ == "__main__":
    sys.exit(main())
