"""Streaming channel sources written in Python, on adapter kyc2 (10.10.2.2) of the private
namespace: a source that draws its own images with numpy (one derived from the default source,
one written from the interface) is added to a software device; a controller (aravis's arv-tool)
opens, starts and leaves its channel, and changes its size through the source's setters."""
import subprocess
import time

import _tavro_python as native
import pytest
import tavro_python as ky
from source_helpers import HOOKS, DrawingDefaultSource, DrawingSource, start_device

MAC = "02:00:0a:0a:02:02"
IP = "10.10.2.2"
PACE = 0.02  # about 50 frames a second: the receiver keeps up


def arv_tool(*args):
    return subprocess.run(["arv-tool-0.8", "-a", IP, *args], capture_output=True, text=True, timeout=30).stdout


def stream_briefly():
    """A controller opens the stream channel, starts and leaves: the channel opens, streams, stops
    and closes when control ends."""
    arv_tool("control", "GevSCDA=%d" % 0x0A0A0201, "GevSCPHostPort=50000", "AcquisitionStart")


@pytest.mark.parametrize("make", [lambda: DrawingDefaultSource(320, 240, pace=PACE),
                                  lambda: DrawingSource(64, 48, pace=PACE)],
                         ids=["default-subclass", "interface"])
def test_hooks_come_in_order_from_the_devices_threads(make):
    source = make()
    device = start_device(source, MAC)
    try:
        stream_briefly()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and "OnClose" not in source.rec.names(HOOKS):
            time.sleep(0.05)
    finally:
        assert native.KySoftDeviceGEV_Stop(device).GetCode() == ky.KY_OK
    hooks = [c for c in source.rec.calls if c.name in HOOKS]
    assert [c.name for c in hooks] == list(HOOKS), hooks
    assert not any(c.main for c in hooks), hooks


def test_interface_source_setters_follow_the_controller():
    source = DrawingSource(64, 48, pace=PACE)
    device = start_device(source, MAC)
    try:
        out = arv_tool("control", "Width=128", "Height=32", "Width", "Height")
        assert "Width = 128" in out and "Height = 32" in out, out
        refused = arv_tool("control", "OffsetX=8", "OffsetX")
        assert "OffsetX = 0" in refused, refused
    finally:
        assert native.KySoftDeviceGEV_Stop(device).GetCode() == ky.KY_OK
    setters = [(c.name, c.args) for c in source.rec.calls]
    assert ("SetWidth", (128,)) in setters and ("SetHeight", (32,)) in setters, setters
    assert (source.width, source.height) == (128, 32)
    # Stop handed back every buffer that AllocBuffer gave, through FreeBuffer.
    assert source.buffers == []
