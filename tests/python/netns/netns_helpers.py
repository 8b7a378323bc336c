"""Helpers of the device tests: the cameras they start (softcam, tests/common/softcam_process.py),
and bounded waits."""
import gc
import os
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from softcam_process import SoftCameras  # noqa: E402,F401  (the device tests start it from here)


# One camera on each adapter; the second lets FORCEIP change its address.
CAMERA_1 = ["--adapter", "kyc1", "--ip", "10.10.1.2", "--model", "PyModelA", "--serial", "PA0001"]
CAMERA_2 = ["--adapter", "kyc2", "--ip", "10.10.2.2", "--model", "PyModelB", "--serial", "PB0002",
            "--apply-forced-ip"]


def in_loopback_network(*command):
    """command run in a network namespace of its own with only lo up, so that children that open
    sockets on the same addresses can run at once."""
    return ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', *command]


def wait_for(condition, seconds=20):
    """Polls until condition() is true; the bound only ends a hang."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def find_until(system, condition, seconds=20):
    """Discovers again until condition() holds after a round: on a loaded machine a camera's answer
    can miss one detection time-out. The bound only ends a hang."""
    deadline = time.monotonic() + seconds
    while True:
        if system.Find().IsOK() and condition():
            return True
        if time.monotonic() >= deadline:
            return False


def accept_local_sources(*interfaces):
    """Generator for a module fixture: both ends of each link are local to this namespace, so a
    datagram from kyc<i> reaches kyh<i> with a local source address, which the kernel drops unless
    told otherwise (namespace only). Sets accept_local on the interfaces (and "all") until the
    fixture ends, then puts back what was there, for the later modules."""
    # Written through /proc/sys: a normal user's PATH has no /usr/sbin and so no sysctl.
    paths = ["/proc/sys/net/ipv4/conf/%s/accept_local" % conf for conf in ("all",) + interfaces]
    before = []
    for path in paths:
        with open(path) as setting:
            before.append(setting.read().strip())
    for path in paths:
        with open(path, "w") as setting:
            setting.write("1\n")
    yield
    for path, value in zip(paths, before):
        with open(path, "w") as setting:
            setting.write(value + "\n")


def soft_cameras(*options):
    """A module's fixture: softcam processes started with these options (SoftCameras), stopped
    after the module's last test."""
    @pytest.fixture(scope="module")
    def cameras():
        cams = SoftCameras(*options)
        yield cams
        cams.stop()
    return cameras


def churn(sizes=(64, 256, 4096, 65536)):
    """Collects, then reuses freed memory, so that a stale pointer reads something else."""
    gc.collect()
    junk = [bytearray(size) for size in sizes for _ in range(16)]
    del junk


def dropped_packets():
    """Datagrams this network namespace's kernel dropped: UDP receive and send errors (a full
    socket buffer), and the drops of every adapter."""
    total = 0
    with open("/proc/net/snmp") as f:
        lines = [line.split() for line in f if line.startswith("Udp:")]
    udp = dict(zip(lines[0][1:], lines[1][1:]))
    total += int(udp["InErrors"]) + int(udp.get("SndbufErrors", 0))
    with open("/proc/net/dev") as f:
        for line in f.readlines()[2:]:
            fields = line.split(":", 1)[1].split()
            total += int(fields[3]) + int(fields[11])  # receive and transmit drops
    return total
