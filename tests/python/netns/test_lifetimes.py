"""What the SDK calls back stays alive while the SDK can call it: sinks and sources dropped by the
program are held by their registration, released on unregistering or with their owner (no object
left behind over many cycles); a pipeline stopped or reset from its own sink refuses with a
KyResult instead of throwing into Python; an override's error does not fail the next override."""
import gc
import sys
import threading
import weakref

import _tavro_python as native
import tavro_testing as testing
import pytest
import tavro_python as ky

from netns_helpers import soft_cameras, wait_for
from source_helpers import DrawingSource, start_device
from stream_helpers import PLAIN_CAMERA, PLAIN_IP

EVENT_MAC, EVENT_IP = "02:00:0a:0a:02:02", "10.10.2.3"
LOOPBACK_MAC = "00:00:00:00:00:00"


class CountingSink(ky.KyDeviceEventSink):
    """Counts its events in a list the test keeps, so the sink itself can be dropped."""

    def __init__(self, events):
        super().__init__()
        self.events = events

    def OnEvent(self, device, eventID, channel, blockID, timestamp, data):
        self.events.append(eventID)


@pytest.fixture
def event_camera():
    camera = testing.TestEventCamera()
    assert camera.Start(EVENT_MAC, EVENT_IP).IsOK()
    yield camera
    camera.Stop()


def connect(camera):
    r, device = native.KyDevice_CreateAndConnect(EVENT_IP)
    assert r.IsOK(), str(r.GetDescription())
    assert wait_for(camera.IsChannelOpen)
    return device


def test_a_dropped_device_sink_is_held_until_unregistered(event_camera):
    device = connect(event_camera)
    events = []
    sink = CountingSink(events)
    alive = weakref.ref(sink)
    assert native.KyDevice_RegisterEventSink(device, sink).IsOK()
    del sink
    gc.collect()
    # The registration holds it: calls that reach it find it whole.
    r, data = native.KyDevice_ReadMemory(device, 0x0000, 4)
    assert r.IsOK() and data.shape == (4,)
    assert event_camera.Fire(0x9001, 0, [1, 2, 3, 4]).IsOK()
    assert wait_for(lambda: events == [0x9001])
    assert alive() is not None
    # Unregistered, it goes with the program's last reference, once no round of the device's sink
    # calls that began before the unregistration may still call it.
    assert native.KyDevice_UnregisterEventSink(device, alive()).IsOK()
    assert wait_for(lambda: gc.collect() is not None and alive() is None)
    r, data = native.KyDevice_ReadMemory(device, 0x0000, 4)
    assert r.IsOK()
    native.KyDevice_Free(device)


def test_sinks_unregistered_while_their_events_arrive_go(event_camera):
    device = connect(event_camera)
    refs = []
    for cycle in range(10):
        events = []
        sink = CountingSink(events)
        refs.append(weakref.ref(sink))
        assert native.KyDevice_RegisterEventSink(device, sink).IsOK()
        del sink
        for n in range(5):
            assert event_camera.Fire(0x9200 + n, 0, [cycle, n, 0, 0]).IsOK()
        # Events may still be on their way to the sink (and reach it) as it is unregistered.
        assert native.KyDevice_UnregisterEventSink(device, refs[-1]()).IsOK()
    assert wait_for(lambda: gc.collect() is not None and all(r() is None for r in refs)), \
        "%d of %d sinks outlived their registration" % (sum(r() is not None for r in refs), len(refs))
    native.KyDevice_Free(device)


def test_device_sinks_go_with_their_device(event_camera):
    refs = []
    for cycle in range(12):
        device = connect(event_camera)
        events = []
        sink = CountingSink(events)
        refs.append(weakref.ref(sink))
        assert native.KyDevice_RegisterEventSink(device, sink).IsOK()
        del sink
        assert event_camera.Fire(0x9000 + cycle, 0, [cycle, 0, 0, 0]).IsOK()
        assert wait_for(lambda: events == [0x9000 + cycle])
        # A second event may still be on its way to the sink when the device goes.
        assert event_camera.Fire(0x9100 + cycle, 0, [cycle, 1, 0, 0]).IsOK()
        native.KyDevice_Free(device)
    # Every sink goes with its device (a call of it may still be returning on the device's thread).
    assert wait_for(lambda: gc.collect() is not None and all(r() is None for r in refs)), \
        "%d of %d sinks outlived their device" % (sum(r() is not None for r in refs), len(refs))


plain_camera = soft_cameras(*PLAIN_CAMERA)


class QuietSink(ky.KyPipelineEventSink):
    """A pipeline sink whose operations do nothing."""

    def OnBufferReady(self, pipeline):
        pass

    def OnBufferCreated(self, pipeline, buffer):
        pass

    def OnBufferDeleted(self, pipeline, buffer):
        pass

    def OnStart(self, pipeline):
        pass

    def OnStop(self, pipeline):
        pass

    def OnReset(self, pipeline):
        pass


ACQUISITION_START, ACQUISITION_STOP = 0x3FFF101C, 0x3FFF1020


def streaming_pipeline(sink, count):
    """A device streaming to a stream with a started pipeline, `sink` registered on it; acquisition
    not started yet."""
    device = native.KyDevice_CreateAndConnect(PLAIN_IP)[1]
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    ip, port = native.KyStreamGEV_GetLocalIPAddress(stream), native.KyStreamGEV_GetLocalPort(stream)
    assert native.KyDeviceGEV_SetStreamDestination(device, ip, port).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_RegisterEventSink(pipeline, sink).IsOK()
    assert native.KyPipeline_SetBufferCount(pipeline, count).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()
    return device, stream, pipeline


class StoppingSink(QuietSink):
    """Stops and resets its own pipeline from OnBufferReady, once, and keeps what it was told."""

    def __init__(self):
        super().__init__()
        self.told = None
        self.raised = None
        self.told_event = threading.Event()

    def OnBufferReady(self, pipeline):
        if self.told_event.is_set():
            return
        try:
            self.told = (native.KyPipeline_Stop(pipeline), native.KyPipeline_Reset(pipeline))
        except BaseException as error:  # noqa: B036  (what reached Python instead)
            self.raised = error
        self.told_event.set()


def test_a_pipeline_stopped_from_its_own_sink_refuses_and_restarts(plain_camera):
    sink = StoppingSink()
    device, stream, pipeline = streaming_pipeline(sink, 8)
    assert native.KyDeviceGEV_WriteRegister(device, ACQUISITION_START, 1).IsOK()
    try:
        assert sink.told_event.wait(20)
        assert sink.raised is None, repr(sink.raised)
        stop, reset = sink.told
        assert isinstance(stop, ky.KyResult) and stop.GetCode() == ky.KY_STATE_ERROR
        assert isinstance(reset, ky.KyResult) and reset.GetCode() == ky.KY_STATE_ERROR
        assert native.KyPipeline_IsStarted(pipeline) is True
        # The application's thread stops it, starts it again, and frames come.
        assert native.KyPipeline_Stop(pipeline).IsOK()
        assert native.KyPipeline_Start(pipeline).IsOK()
        for _ in range(3):
            r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, 10000)
            assert r.IsOK() and buffer is not None
            assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
    finally:
        assert native.KyDeviceGEV_WriteRegister(device, ACQUISITION_STOP, 1).IsOK()
        assert native.KyPipeline_Stop(pipeline).IsOK()
    # The sink goes with its pipeline.
    alive = weakref.ref(sink)
    del sink
    del pipeline
    assert wait_for(lambda: gc.collect() is not None and alive() is None), "the sink outlived its pipeline"
    assert native.KyStream_Close(stream).IsOK()
    native.KyDevice_Free(device)


class GateSink(QuietSink):
    """Waits in its first OnBufferReady until the test opens the gate."""

    def __init__(self):
        super().__init__()
        self.entered = threading.Event()
        self.gate = threading.Event()

    def OnBufferReady(self, pipeline):
        if not self.entered.is_set():
            self.entered.set()
            self.gate.wait(20)


class ReadyCounter(QuietSink):
    def __init__(self, calls):
        super().__init__()
        self.calls = calls

    def OnBufferReady(self, pipeline):
        self.calls.append(1)


def test_a_sink_let_go_while_its_pipeline_walks_its_sinks_is_neither_called_nor_freed_under_it(plain_camera):
    gate = GateSink()
    device, stream, pipeline = streaming_pipeline(gate, 4)
    calls = []
    later = ReadyCounter(calls)
    alive = weakref.ref(later)
    assert native.KyPipeline_RegisterEventSink(pipeline, later).IsOK()
    assert native.KyDeviceGEV_WriteRegister(device, ACQUISITION_START, 1).IsOK()
    try:
        assert gate.entered.wait(20)
        # The pipeline's thread is inside its walk over both sinks, waiting in the first.
        assert native.KyPipeline_UnregisterEventSink(pipeline, later).IsOK()
        del later
        gc.collect()
        assert alive() is not None  # the walk under way may still hold it
        gate.gate.set()
        # The walk goes on without calling it, and it goes once the walk ended.
        assert wait_for(lambda: gc.collect() is not None and alive() is None), "the sink outlived the walk"
        assert calls == []
    finally:
        gate.gate.set()
        assert native.KyDeviceGEV_WriteRegister(device, ACQUISITION_STOP, 1).IsOK()
        assert native.KyPipeline_Stop(pipeline).IsOK()
    del pipeline
    assert native.KyStream_Close(stream).IsOK()
    native.KyDevice_Free(device)


class SelfDroppingSink(QuietSink):
    """Holds the program's only reference to its pipeline and drops it from OnBufferReady: the
    pipeline is deleted on its own thread."""

    def __init__(self):
        super().__init__()
        self.pipeline = None
        self.dropped = threading.Event()
        self.calls_after = 0

    def OnBufferReady(self, pipeline):
        if self.dropped.is_set():
            self.calls_after += 1
            return
        self.pipeline = None
        self.dropped.set()

    def OnBufferDeleted(self, pipeline, buffer):
        if self.dropped.is_set():
            self.calls_after += 1


def test_a_pipeline_deleted_from_its_own_sink_goes_quietly(plain_camera):
    sink = SelfDroppingSink()
    device, stream, sink.pipeline = streaming_pipeline(sink, 4)
    alive = weakref.ref(sink)
    assert native.KyDeviceGEV_WriteRegister(device, ACQUISITION_START, 1).IsOK()
    try:
        assert sink.dropped.wait(20)
        # The stream is free again at once: every buffer came back with the deletion.
        assert native.KyStream_Close(stream).IsOK()
        assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
        assert sink.calls_after == 0
    finally:
        assert native.KyDeviceGEV_WriteRegister(device, ACQUISITION_STOP, 1).IsOK()
    del sink
    assert wait_for(lambda: gc.collect() is not None and alive() is None), "the sink outlived its pipeline"
    assert native.KyStream_Close(stream).IsOK()
    native.KyDevice_Free(device)


def test_a_source_dropped_before_start_streams_and_goes_with_its_device():
    refs = []
    for cycle in range(8):
        device = ky.KySoftDeviceGEV()
        source = DrawingSource(64, 48)
        refs.append(weakref.ref(source))
        assert native.KySoftDeviceGEV_AddStream(device, source).IsOK()
        rec = source.rec
        del source
        gc.collect()
        assert refs[-1]() is not None  # held by the device
        result = native.KySoftDeviceGEV_Start(device, LOOPBACK_MAC)
        assert result.IsOK(), str(result.GetDescription())
        assert "CreateGenApiFeatures" in rec.names()
        assert native.KySoftDeviceGEV_Stop(device).IsOK()
        del device
        assert wait_for(lambda: gc.collect() is not None and refs[-1]() is None), \
            "cycle %d: the source outlived its device" % cycle


def test_started_sources_are_not_left_behind():
    gc.collect()
    before = sum(isinstance(o, DrawingSource) for o in gc.get_objects())
    for _ in range(10):
        device = start_device(DrawingSource(64, 48), LOOPBACK_MAC)
        assert native.KySoftDeviceGEV_Stop(device).IsOK()
        del device
    assert wait_for(lambda: gc.collect() is not None
                    and sum(isinstance(o, DrawingSource) for o in gc.get_objects()) == before)


class FirstRaises(ky.KyPipelineEventSink):
    """Raises (or answers a wrong type) on the first call of `name`; counts every call that ran
    to its end, after a call into the module, as an override does."""

    def __init__(self, name, answer):
        super().__init__()
        self.name, self.answer = name, answer
        self.completed = []

    def _call(self, name, pipeline):
        if name == self.name and not any(c == name for c in self.completed) and not hasattr(self, "faulted"):
            self.faulted = True
            return self.answer()
        native.KyPipeline_IsStarted(pipeline)
        self.completed.append(name)

    def OnBufferCreated(self, pipeline, buffer): return self._call("OnBufferCreated", pipeline)
    def OnBufferDeleted(self, pipeline, buffer): return self._call("OnBufferDeleted", pipeline)
    def OnStart(self, pipeline): return self._call("OnStart", pipeline)
    def OnStop(self, pipeline): return self._call("OnStop", pipeline)
    def OnReset(self, pipeline): return self._call("OnReset", pipeline)
    def OnBufferReady(self, pipeline): pass


def raise_value_error():
    raise ValueError("a fault of the test")


@pytest.mark.parametrize("name,count", [("OnBufferCreated", 4), ("OnStart", 1)])
def test_after_an_override_raised_the_next_ones_on_that_thread_run_in_full(plain_camera, capfd, name, count):
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    first, second = FirstRaises(name, raise_value_error), FirstRaises(None, None)
    assert native.KyPipeline_RegisterEventSink(pipeline, first).IsOK()
    assert native.KyPipeline_RegisterEventSink(pipeline, second).IsOK()
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
    # Inside the program's own call the first error is raised from it once it returns...
    with pytest.raises(RuntimeError) as raised:
        native.KyPipeline_Start(pipeline)
    line = "In method '%s': ValueError: a fault of the test" % name
    assert str(raised.value) == "SWIG director method error. " + line
    assert capfd.readouterr().out == line + "\n"  # reported once
    # ... and every override after it, on this same thread, ran to its end.
    assert second.completed.count(name) == count
    assert first.completed.count(name) == count - 1
    assert second.completed.count("OnStart") == 1
    assert native.KyPipeline_Stop(pipeline).IsOK()
    assert first.completed.count("OnStop") == second.completed.count("OnStop") == 1
    del pipeline
    assert first.completed.count("OnBufferDeleted") == second.completed.count("OnBufferDeleted") == 4
    assert native.KyStream_Close(stream).IsOK()


class DeviceDroppingSink(ky.IKySoftDeviceGEVEventSink):
    """Holds the program's only reference to its soft device and drops it when a controller
    connects: the device is deleted on its own GVCP thread."""

    def __init__(self):
        super().__init__()
        self.device = None
        self.dropped = threading.Event()
        self.calls_after = 0

    def OnApplicationConnect(self, device, ip, port, access):
        if self.dropped.is_set():
            self.calls_after += 1
            return
        self.device = None
        self.dropped.set()

    def OnApplicationDisconnect(self, device):
        self.calls_after += self.dropped.is_set()

    def OnControlChannelStop(self, device):
        self.calls_after += self.dropped.is_set()


def test_a_soft_device_deleted_from_its_own_sink_stops_and_lets_its_sink_and_source_go():
    sink, source = DeviceDroppingSink(), DrawingSource(64, 48)
    sink.device = ky.KySoftDeviceGEV()
    assert native.KySoftDeviceGEV_RegisterEventSink(sink.device, sink).IsOK()
    assert native.KySoftDeviceGEV_AddStream(sink.device, source).IsOK()
    assert native.KySoftDeviceGEV_Start(sink.device, LOOPBACK_MAC).IsOK()
    refs = [weakref.ref(sink), weakref.ref(source)]
    r, host = native.KyDevice_CreateAndConnect("127.0.0.1")
    assert sink.dropped.wait(20)
    if r.IsOK():
        native.KyDevice_Free(host)
    assert sink.calls_after == 0
    del sink, source
    # Both go once the device stopped on a thread of its own, and its address is free again.
    assert wait_for(lambda: gc.collect() is not None and all(ref() is None for ref in refs)), \
        "the sink or source outlived its device"
    device = ky.KySoftDeviceGEV()
    assert wait_for(lambda: native.KySoftDeviceGEV_Start(device, LOOPBACK_MAC).IsOK())
    assert native.KySoftDeviceGEV_Stop(device).IsOK()


class HoldingSink(ky.KyDeviceEventSink):
    """A sink that refers to the device it is registered with: a cycle through the registration."""

    def __init__(self, device=None):
        super().__init__()
        self.device = device


class HoldingSoftSink(ky.IKySoftDeviceGEVEventSink):
    """The same for a soft device's sink."""

    def __init__(self, device=None):
        super().__init__()
        self.device = device


def connected(camera):
    device = ky.KyDeviceGEV()
    assert native.KyDeviceGEV_Connect(device, EVENT_IP).IsOK()
    assert wait_for(camera.IsChannelOpen)
    return device


def soft_started(camera):
    device = ky.KySoftDeviceGEV()
    assert wait_for(lambda: native.KySoftDeviceGEV_Start(device, LOOPBACK_MAC).IsOK())
    return device


# Devices whose proxy owns them (deleting it deletes the device): the sink's class, how the device
# is made, how the sink is registered. One that only KyDevice_Free ends (KyDevice_CreateAndConnect's)
# goes on calling its sinks when the program drops it: they stay.
OWNERS = {
    "unconnected": (HoldingSink, lambda camera: ky.KyDeviceGEV(), native.KyDevice_RegisterEventSink),
    "connected": (HoldingSink, connected, native.KyDevice_RegisterEventSink),
    "soft": (HoldingSoftSink, soft_started, native.KySoftDeviceGEV_RegisterEventSink),
}


# The collector clears the objects of a cycle in the order they were made: a sink made first has
# its Python object cleared before the device's deletion lets its registration go, and the
# director the device still names must outlive that.
@pytest.mark.parametrize("owner", list(OWNERS))
@pytest.mark.parametrize("sink_first", [False, True], ids=["device-first", "sink-first"])
def test_a_sink_that_holds_its_device_is_collected(event_camera, owner, sink_first):
    kind, make, register = OWNERS[owner]
    gone = []

    def cycle():
        if sink_first:
            sink = kind()
            sink.device = make(event_camera)
        else:
            sink = kind(make(event_camera))
        assert register(sink.device, sink).IsOK()
        weakref.finalize(sink, gone.append, "sink")
        weakref.finalize(sink.device, gone.append, "device")

    cycle()
    gc.collect()
    assert sorted(gone) == ["device", "sink"]
    # Nothing the device left behind calls the collected sink: the camera serves the next one, and
    # the soft device's address is free again.
    devices_still_serve(event_camera)


# ----- Cycles through a kept callback argument: an argument holds the Python object its sink was
# registered with (the sink's owner), so that a sink that keeps one refers to its owner.

CUSTOM = 0x10000  # a custom register's address


class Keeping:
    """Keeps argument `index` of its override `name` as `kept`."""

    name, index = None, 0
    register_sink = None

    def keep(self, name, index):
        self.name, self.index = name, index
        return self

    def called(self, name, *args):
        if name == self.name:
            self.kept = args[self.index]


class KeepingDeviceSink(Keeping, ky.KyDeviceEventSink):
    def OnEvent(self, *args): self.called("OnEvent", *args)


class KeepingPipelineSink(Keeping, QuietSink):
    def OnBufferCreated(self, *args): self.called("OnBufferCreated", *args)
    def OnStart(self, *args): self.called("OnStart", *args)


class KeepingRegisterSink(Keeping, ky.IKyRegisterEventSink):
    def PreRead(self, *args):
        self.called("PreRead", *args)
        return ky.KY_OK

    def PostRead(self, register):
        return ky.KY_OK


class KeepingSoftSink(Keeping, ky.IKySoftDeviceGEVEventSink):
    """Adds register CUSTOM, its feature PyKept, and registers `register_sink` with it."""

    def OnCreateCustomRegisters(self, device, factory):
        self.called("OnCreateCustomRegisters", device, factory)
        native.IKyRegisterFactory_AddRegister(factory, "PyKeptReg", CUSTOM, 4, ky.KyGenAccessModeReadWrite,
                                              self.register_sink)

    def OnCreateCustomGenApiFeatures(self, device, factory):
        self.called("OnCreateCustomGenApiFeatures", device, factory)
        regs = native.IKySoftDeviceGEV_GetRegisterMap(device)
        native.IKyGenApiFactory_SetName(factory, "PyKept")
        native.IKyGenApiFactory_CreateInteger(factory, native.IKyRegisterMap_GetRegisterByAddress(regs, CUSTOM))

    def OnControlChannelStart(self, *args): self.called("OnControlChannelStart", *args)


class KeepingSource(Keeping, DrawingSource):
    def __init__(self):
        super().__init__(64, 48)

    def CreateRegisters(self, *args): self.called("CreateRegisters", *args)
    def CreateGenApiFeatures(self, *args): self.called("CreateGenApiFeatures", *args)


class RegisterKeepingSoftSink(KeepingSoftSink):
    """Registers a sink with its register, which keeps what it is told to."""

    def __init__(self):
        super().__init__()
        self.register_sink = KeepingRegisterSink()

    def keep(self, name, index):
        self.register_sink.keep(name, index)
        return self


def opened_pipeline(camera):
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    return ky.KyPipeline(stream)


def fire_event(device, sink, camera):
    assert camera.Fire(0x9005, 0, [1, 2, 3, 4]).IsOK()
    assert wait_for(lambda: hasattr(sink, "kept"))


def start_pipeline(pipeline, sink, camera):
    assert native.KyPipeline_SetBufferCount(pipeline, 2).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()


def start_soft(device, sink, camera):
    assert wait_for(lambda: native.KySoftDeviceGEV_Start(device, LOOPBACK_MAC).IsOK())


def read_register(device, sink, camera):
    start_soft(device, sink, camera)
    regs = native.KySoftDeviceGEV_GetRegisterMap(device)
    assert native.IKyRegister_ReadInt(native.IKyRegisterMap_GetRegisterByAddress(regs, CUSTOM))[0].IsOK()


def hold_pipeline(pipeline, sink, camera):
    sink.pipeline = sink.kept = pipeline
    start_pipeline(pipeline, sink, camera)


# How an owner of each kind is made, and how a sink is registered with it.
OWNER_KINDS = {
    "device": (connected, native.KyDevice_RegisterEventSink),
    "pipeline": (opened_pipeline, native.KyPipeline_RegisterEventSink),
    "soft device": (lambda camera: ky.KySoftDeviceGEV(), native.KySoftDeviceGEV_RegisterEventSink),
    "source's soft device": (lambda camera: ky.KySoftDeviceGEV(), native.KySoftDeviceGEV_AddStream),
}

# The owner's kind, the sink's class, the override and the index of the argument it keeps, and
# what makes the SDK call it (or the sink refer to its owner itself).
KEPT_ARGUMENTS = {
    "device OnEvent: the device": ("device", KeepingDeviceSink, "OnEvent", 0, fire_event),
    "pipeline OnBufferCreated: a buffer": ("pipeline", KeepingPipelineSink, "OnBufferCreated", 1, start_pipeline),
    "pipeline OnStart: the pipeline": ("pipeline", KeepingPipelineSink, "OnStart", 0, start_pipeline),
    "pipeline sink that holds its pipeline": ("pipeline", KeepingPipelineSink, None, 0, hold_pipeline),
    "soft device OnCreateCustomRegisters: the register factory": (
        "soft device", KeepingSoftSink, "OnCreateCustomRegisters", 1, start_soft),
    "soft device OnCreateCustomRegisters: the device": (
        "soft device", KeepingSoftSink, "OnCreateCustomRegisters", 0, start_soft),
    "soft device OnCreateCustomGenApiFeatures: the GenApi factory": (
        "soft device", KeepingSoftSink, "OnCreateCustomGenApiFeatures", 1, start_soft),
    "soft device OnControlChannelStart: the device": (
        "soft device", KeepingSoftSink, "OnControlChannelStart", 0, start_soft),
    "source CreateRegisters: the register map": (
        "source's soft device", KeepingSource, "CreateRegisters", 0, start_soft),
    "source CreateGenApiFeatures: the GenApi factory": (
        "source's soft device", KeepingSource, "CreateGenApiFeatures", 1, start_soft),
    "register sink PreRead: the register": ("soft device", RegisterKeepingSoftSink, "PreRead", 0, read_register),
}


def devices_still_serve(event_camera):
    """The camera answers a new device, and a new soft device takes the loopback address."""
    device = connect(event_camera)
    assert native.KyDevice_ReadMemory(device, 0x0000, 4)[0].IsOK()
    native.KyDevice_Free(device)
    soft = ky.KySoftDeviceGEV()
    assert wait_for(lambda: native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK())
    assert native.KySoftDeviceGEV_Stop(soft).IsOK()


def sdk_still_serves(event_camera):
    """Nothing a collected owner left behind calls its collected sink: devices still serve
    (devices_still_serve), and a new pipeline starts."""
    devices_still_serve(event_camera)
    pipeline = opened_pipeline(event_camera)
    start_pipeline(pipeline, None, event_camera)
    assert native.KyPipeline_Stop(pipeline).IsOK()


# Both orders of making: the collector clears a cycle's objects in the order they were made.
@pytest.mark.parametrize("row", list(KEPT_ARGUMENTS))
@pytest.mark.parametrize("sink_first", [False, True], ids=["owner-first", "sink-first"])
def test_a_sink_that_keeps_a_callback_argument_is_collected(plain_camera, event_camera, row, sink_first):
    owner_kind, sink_class, override, index, call = KEPT_ARGUMENTS[row]
    make_owner, register = OWNER_KINDS[owner_kind]
    gone = []

    def cycle():
        if sink_first:
            sink = sink_class().keep(override, index)
            owner = make_owner(event_camera)
        else:
            owner = make_owner(event_camera)
            sink = sink_class().keep(override, index)
        assert register(owner, sink).IsOK()
        call(owner, sink, event_camera)
        keeper = sink.register_sink or sink
        assert keeper.kept is not None
        weakref.finalize(keeper, gone.append, "sink")
        weakref.finalize(owner, gone.append, "owner")

    # The owner's deletion may call the sink the collector cleared before (a pipeline's OnStop and
    # OnBufferDeleted): such a call does nothing, and tells nothing.
    unraisable = []
    hook, sys.unraisablehook = sys.unraisablehook, unraisable.append
    try:
        cycle()
        gc.collect()
    finally:
        sys.unraisablehook = hook
    assert [f"{u.exc_type.__name__}: {u.exc_value} ({u.object})" for u in unraisable] == []
    assert sorted(gone) == ["owner", "sink"]
    sdk_still_serves(event_camera)
