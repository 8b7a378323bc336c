"""Every object the module hands out on memory it does not own keeps alive what it came from, one
step beside the cases of test_ownership.py: objects of a soft device, a device's communication
parameters, typed features, a record's texts, a state stack, callback arguments a sink keeps. The
calls that would re-allocate or free memory numpy views see (a converter's or a filter's
destination, the pipeline's buffers) raise BufferError while the views are alive. Each case is an
ordinary program that drops the owner and then uses what it kept: a whole value or a clear Python
error, never freed memory (run with MALLOC_PERTURB_ or ASan to see it).

Beside them, the calls that would wait for ever or use freed memory when an object goes under
them: a Free while another thread calls on the device, a stream closed or freed under a waiting
pipeline, and Ctrl+C in a blocking call (wait_child.py, each in a child of its own); a stream freed
under its acquisition loop, a device freed from its own callbacks (free_child.py). A program that
ends while the kit runs is test_exit.py."""
import os
import subprocess
import sys

import numpy
import pytest

import _tavro_python as native
import tavro_python as ky

from netns_helpers import CAMERA_1, churn, in_loopback_network, soft_cameras, wait_for
from stream_helpers import PLAIN_CAMERA, PLAIN_IP, start, stop

CAMERA_IP = "10.10.1.2"
SOFT_MAC, SOFT_IP = "02:00:0a:0a:02:02", "10.10.2.2"
WAIT_MS = 10000


cameras = soft_cameras(*CAMERA_1, *PLAIN_CAMERA)


def connected(ip=CAMERA_IP):
    device = ky.KyDeviceGEV()
    assert native.KyDeviceGEV_Connect(device, ip).IsOK()
    return device


# ----- The cases

def soft_device_objects_after_the_device():
    def started():
        device = ky.KySoftDeviceGEV()
        assert native.KySoftDeviceGEV_Start(device, SOFT_MAC).IsOK()
        regs = native.KySoftDeviceGEV_GetRegisterMap(device)
        return (regs, native.IKyRegisterMap_GetRegisterByIndex(regs, 0), native.KySoftDeviceGEV_GetInfo(device),
                native.KySoftDeviceGEV_GetStatistics(device))
    regs, register, info, statistics = started()
    churn()
    assert native.IKyRegisterMap_GetRegisterCount(regs) > 0
    assert register.GetLength() > 0
    assert str(native.IKySoftDeviceGEVInfo_GetModelName(info)) != ""
    assert native.IKySoftDeviceGEVStatistics_GetHeartbeatFailedCount(statistics) >= 0


def communication_parameters_after_the_device(cameras):
    def link():
        return native.KyDevice_GetCommunicationParameters(connected())
    params = link()
    churn()
    count = native.KyGenParameterArray_GetCount(params)
    assert count > 0
    names = {str(native.KyGenParameter_GetName(native.KyGenParameterArray_Get(params, i))) for i in range(count)}
    assert all(names)


def typed_features_after_the_device(cameras):
    def features():
        params = native.KyDevice_GetParameters(connected())
        return (native.KyGenParameterArray_GetInteger(params, "Width"),
                native.KyGenParameterArray_GetCategory(params, "Root"))
    width, root = features()
    churn()
    r, value = native.KyGenInteger_GetValue(width)
    assert value > 0
    assert native.KyGenCategory_GetName(root)[1] == "Root"


def record_texts_after_the_record():
    record = ky.KySessionInfo()
    record.mName = ky.KyString("a session of the kit, named at some length")
    name = record.mName
    del record
    churn()
    assert str(name) == "a session of the kit, named at some length"


def state_stack_over_a_device_in_one_scope(cameras):
    def change():
        device = connected()
        params = native.KyDevice_GetParameters(device)
        r, width = native.KyGenParameterArray_GetIntegerValue(params, "Width")
        stack = ky.KyGenStateStack(params)
        assert stack.SetIntegerValue("Width", width - 16).IsOK()
        return width
        # device, parameters and stack go here, in any order: the stack puts Width back first
    width = change()
    churn()
    params = native.KyDevice_GetParameters(connected())
    assert native.KyGenParameterArray_GetIntegerValue(params, "Width")[1] == width


def image_buffer(width, height, pixel):
    buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
    assert native.KyImage_Alloc(native.KyBuffer_GetImage(buffer), width, height, pixel).IsOK()
    native.IKyImage_GetDataPointer(native.KyBuffer_GetImage(buffer))[...] = 7
    return buffer


def destinations_under_views():
    source = image_buffer(64, 32, ky.KyPixelMono8)
    small = image_buffer(1, 1, ky.KyPixelBGR8)
    view = small.GetDataPointer()
    converter = ky.KyBufferConverter()
    with pytest.raises(BufferError, match="view"):
        native.KyBufferConverter_Convert(converter, source, small)
    with pytest.raises(BufferError, match="view"):
        native.KyBufferConverter_Convert(converter, source, small, True, True)
    view[:] = 1  # still the buffer's memory
    for execute in (lambda out: native.KyCompressionFilter_Execute(ky.KyCompressionFilter(), source, out),
                    lambda out: native.KyDecompressionFilter_Execute(ky.KyDecompressionFilter(), packed, out)):
        packed = ky.KyBuffer(ky.KyPayloadTypeImage)
        assert native.KyCompressionFilter_Execute(ky.KyCompressionFilter(), source, packed)[0].IsOK()
        with pytest.raises(BufferError, match="view"):
            execute(small)
    del view
    result, out = native.KyBufferConverter_Convert(converter, source, small)
    assert result.IsOK() and out == small
    # A destination big enough converts in place under its views.
    pixels = native.IKyImage_GetDataPointer(native.KyBuffer_GetImage(small))
    assert native.KyBufferConverter_Convert(converter, source, small)[0].IsOK()
    assert pixels.shape == (32, 64, 3) and int(pixels[0, 0, 0]) == 7


def pipeline_views_after_release(cameras):
    device = native.KyDevice_CreateAndConnect(PLAIN_IP)[1]
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()
    start(device, stream)
    r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
    assert r.IsOK() and buffer is not None
    pixels = native.IKyImage_GetDataPointer(native.KyBuffer_GetImage(buffer))
    assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
    stop(device)
    assert native.KyPipeline_Stop(pipeline).IsOK()
    kept = pixels.copy()  # what the buffer received last
    for shrink in (lambda: native.KyPipeline_SetBufferCount(pipeline, 1),
                   lambda: native.KyPipeline_SetBufferSize(pipeline, 16)):
        with pytest.raises(BufferError, match="view"):
            shrink()
    del pipeline, stream, buffer
    churn()
    assert pixels.shape == kept.shape and (pixels == kept).all()
    native.KyDevice_Free(device)


class KeepingSink(ky.KyPipelineEventSink):
    def OnBufferCreated(self, pipeline, buffer):
        self.kept = (pipeline, buffer)


def pipeline_sink_keeps_its_arguments(cameras):
    def made():
        stream = ky.KyStreamGEV()
        assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
        pipeline = ky.KyPipeline(stream)
        sink = KeepingSink()
        assert native.KyPipeline_RegisterEventSink(pipeline, sink).IsOK()
        assert native.KyPipeline_SetBufferCount(pipeline, 2).IsOK()
        native.KyPipeline_SetBufferSize(pipeline, 4096)
        assert native.KyPipeline_Start(pipeline).IsOK()
        assert native.KyPipeline_Stop(pipeline).IsOK()
        return sink
    sink = made()
    churn()
    pipeline, buffer = sink.kept
    assert native.KyPipeline_GetBufferCount(pipeline) == 2
    assert native.KyBuffer_GetSize(buffer) >= 4096


class KeepingDeviceSink(ky.IKySoftDeviceGEVEventSink):
    def OnApplicationConnect(self, device, ip, port, access):
        self.connect = (device, ip)

    def OnControlChannelStart(self, device, mac, ip, mask, gateway, port):
        self.start = (mac, ip)


def soft_device_sink_keeps_its_arguments():
    device = ky.KySoftDeviceGEV()
    sink = KeepingDeviceSink()
    assert native.KySoftDeviceGEV_RegisterEventSink(device, sink).IsOK()
    assert native.KySoftDeviceGEV_Start(device, SOFT_MAC).IsOK()
    r, client = native.KyDevice_CreateAndConnect(SOFT_IP)
    assert r.IsOK()
    assert wait_for(lambda: hasattr(sink, "connect"))
    native.KyDevice_Free(client)
    del device
    churn()
    kept, ip = sink.connect
    assert str(ip).startswith("10.10.2.")
    assert tuple(str(text) for text in sink.start) == (SOFT_MAC, SOFT_IP)
    assert native.IKySoftDeviceGEV_GetRegisterMap(kept) is not None  # the device runs on, whole
    assert native.IKySoftDeviceGEV_Stop(kept).IsOK()


WAIT_CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wait_child.py")
FREE_CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "free_child.py")


def ends_early(case, outcome, script=WAIT_CHILD):
    """A case of a child script (a blocking call of wait_child.py, a Free of free_child.py) that
    must end as outcome says, the objects usable after it."""
    def run():
        # Freed memory poisoned (as in ASan), so that a call reaching it fails rather than reads
        # what was left there.
        env = dict(os.environ, MALLOC_PERTURB_="165")
        try:
            child = subprocess.run(in_loopback_network(sys.executable, script, case), capture_output=True,
                                   text=True, timeout=120, env=env)
        except subprocess.TimeoutExpired as expired:
            pytest.fail("the child still waits: %s" % expired.output)
        output = child.stdout + child.stderr
        assert child.returncode == 0, output
        assert "outcome: " + outcome in child.stdout.splitlines(), output
    return run


CASES = {
    "1-soft-device-objects-after-the-device": (soft_device_objects_after_the_device, False),
    "2-communication-parameters-after-the-device": (communication_parameters_after_the_device, True),
    "3-typed-features-after-the-device": (typed_features_after_the_device, True),
    "4-record-texts-after-the-record": (record_texts_after_the_record, False),
    "5-state-stack-over-a-device-in-one-scope": (state_stack_over_a_device_in_one_scope, True),
    "6-destinations-under-views": (destinations_under_views, False),
    "7-pipeline-views-after-release": (pipeline_views_after_release, True),
    "8-pipeline-sink-keeps-its-arguments": (pipeline_sink_keeps_its_arguments, True),
    "9-soft-device-sink-keeps-its-arguments": (soft_device_sink_keeps_its_arguments, False),
    "11-free-waits-for-calls-in-progress": (ends_early("free-during-calls", "free waited"), False),
    "12-stream-closed-under-a-pipeline": (ends_early("close-under-pipeline", "woken by close"), False),
    "12-stream-freed-under-a-pipeline": (ends_early("free-under-pipeline", "woken by free"), False),
    "13-ctrl-c-in-a-pipeline-retrieve": (ends_early("interrupt-pipeline", "interrupted"), False),
    "13-ctrl-c-in-a-stream-retrieve": (ends_early("interrupt-stream", "interrupted"), False),
    "13-ctrl-c-in-discovery": (ends_early("interrupt-discover", "interrupted"), False),
    "13-ctrl-c-in-connect": (ends_early("interrupt-connect", "interrupted"), False),
    "14-stream-freed-under-its-loop": (ends_early("stream-under-its-loop", "free waited", FREE_CHILD), False),
    "14-u3v-stream-freed-under-its-loop": (ends_early("u3v-stream-under-its-loop", "free waited", FREE_CHILD),
                                           False),
    # The same race made certain: the Free is held between the deletion and its return.
    **{"14-call-in-held-free-" + kind: (ends_early("call-in-held-free-" + kind, "freed in its window", FREE_CHILD),
                                        False) for kind in ("stream", "u3v-stream", "device")},
    "15-device-freed-in-its-write-callback": (ends_early("device-in-cmd-link-write", "free refused", FREE_CHILD),
                                              False),
    "15-device-freed-in-its-link-lost-callback": (ends_early("device-in-link-lost", "proxies freed", FREE_CHILD),
                                                  False),
    "15-device-freed-in-its-link-lost-callback-under-a-disconnect": (
        ends_early("device-in-link-lost-under-a-disconnect", "freed after the disconnect", FREE_CHILD), False),
}


@pytest.mark.parametrize("case", CASES)
def test_what_is_handed_out_holds_what_it_came_from(request, case):
    run, needs_cameras = CASES[case]
    if needs_cameras:
        run(request.getfixturevalue("cameras"))
    else:
        run()
