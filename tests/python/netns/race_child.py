"""One ordinary program in which other threads call an object while the main thread makes the SDK
end it, for test_ending_races.py: run in a child interpreter with a private loopback network of
its own, against an in-process soft device. Each poller calls until the main thread is done; a call
either returns or raises ReferenceError naming what ended the object. The main thread hands the
pollers the objects made anew after each end (the pollers take nothing from the SDK themselves, so
that only the end races them). Prints "outcome: safe" (and the counts) and exits 0 when every
thread came through.

Usage: race_child.py CASE ROUNDS (the cases are the functions of CASES below)"""
import os
import queue
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _tavro_python as native  # noqa: E402
import tavro_testing as testing  # noqa: E402
import tavro_python as ky  # noqa: E402

from ended_child import LOOPBACK_IP, LOOPBACK_MAC, connected, reconnect, soft_device  # noqa: E402
from netns_helpers import wait_for  # noqa: E402
from source_helpers import DrawingDefaultSource, start_device  # noqa: E402

POLLERS = 2
UNHEARD_PORT = 50000  # a stream's destination nobody listens on: the frames are not looked at
BOUND_S = 60  # a poller that never gets a call through in this long is stuck


class Pollers:
    """POLLERS threads, each calling call(target) on the target the main thread last handed them
    (publish), until stopped. A ReferenceError must name cause."""

    def __init__(self, target, call, cause):
        self.target, self.call, self.cause = target, call, cause
        self.done = threading.Event()
        self.changed = threading.Condition()
        self.calls = [0] * POLLERS
        self.refused = 0
        self.errors = []
        self.threads = [threading.Thread(target=self.poll, args=(i,), daemon=True) for i in range(POLLERS)]
        for thread in self.threads:
            thread.start()

    def publish(self, target):
        with self.changed:
            self.target = target

    def poll(self, index):
        try:
            while not self.done.is_set():
                with self.changed:
                    target = self.target
                try:
                    self.call(target)
                except ReferenceError as error:
                    assert self.cause in str(error), str(error)
                    with self.changed:
                        self.refused += 1
                with self.changed:
                    self.calls[index] += 1
                    self.changed.notify_all()
        except BaseException as error:  # noqa: B902 - reported by the main thread
            self.errors.append(repr(error))
            with self.changed:
                self.changed.notify_all()

    def each_called(self):
        """Waits until every poller made a call more (so that the next end meets calls under way)."""
        with self.changed:
            start = list(self.calls)
            assert self.changed.wait_for(lambda: self.errors or all(c > s for c, s in zip(self.calls, start)),
                                         BOUND_S), "a poller is stuck"
        assert not self.errors, self.errors

    def stop(self):
        self.done.set()
        for thread in self.threads:
            thread.join(BOUND_S)
            assert not thread.is_alive(), "a poller is stuck"
        assert not self.errors, self.errors
        return "outcome: safe (%d calls, %d refused)" % (sum(self.calls), self.refused)


def feature_across_reconnects(rounds):
    """A status display polls features (by a kept object, and a list's item) while the main thread
    connects the device again."""
    soft = soft_device()
    device = connected()
    params = native.KyDevice_GetParameters(device)

    def features():
        width = native.KyGenParameterArray_Get(params, "GevHeartbeatTimeout")
        model = native.KyGenParameterArray_Get(params, "DeviceModelName")
        listed = ky.KyGenParameterList()
        listed.Add(model)
        return width, model, listed

    def call(features):
        width, model, listed = features
        width.GetValue()
        model.GetName()
        listed.GetItem(0).GetName()

    pollers = Pollers(features(), call, "the device was disconnected")
    for _ in range(rounds):
        pollers.each_called()
        assert native.KyDevice_Disconnect(device).IsOK()
        assert native.KyDeviceGEV_Connect(device, LOOPBACK_IP).IsOK()
        pollers.publish(features())
    outcome = pollers.stop()
    native.KyDevice_Free(device)
    del soft
    return outcome


def register_across_stops(rounds):
    """A monitor reads a soft device's register while the main thread stops and starts it."""
    soft = soft_device()

    def register():
        return native.IKyRegisterMap_GetRegisterByIndex(native.KySoftDeviceGEV_GetRegisterMap(soft), 0)

    def call(register):
        native.IKyRegister_ReadInt(register)
        register.GetName()

    pollers = Pollers(register(), call, "the soft device stopped")
    for _ in range(rounds):
        pollers.each_called()
        assert native.KySoftDeviceGEV_Stop(soft).IsOK()
        assert native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK()
        pollers.publish(register())
    outcome = pollers.stop()
    native.KySoftDeviceGEV_Stop(soft)
    return outcome


def found_again(system):
    """The system finds again until it finds the device: an answer late on a busy machine finds
    nothing."""
    assert wait_for(lambda: native.KySystem_Find(system).IsOK() and native.KySystem_GetDeviceCount(system) > 0)


def record_across_finds(rounds):
    """A discovery view reads the records of a system while the main thread finds again."""
    soft = soft_device()
    system = ky.KySystem()
    native.KySystem_SetDetectionTimeout(system, 100)

    found_again(system)

    def record():
        return native.KySystem_GetDeviceInfo(system, 0)

    def call(record):
        native.KyDeviceInfo_GetSerialNumber(record)
        native.KyDeviceInfo_GetModelName(record)

    pollers = Pollers(record(), call, "a later Find replaced")
    for _ in range(rounds):
        pollers.each_called()
        found_again(system)
        pollers.publish(record())
    outcome = pollers.stop()
    del soft
    return outcome


class CreatedSink(ky.KyPipelineEventSink):
    """Keeps the buffers its pipeline creates, as a sink's registry of buffers does."""

    def __init__(self):
        super().__init__()
        self.lock = threading.Lock()
        self.created = []

    def OnBufferCreated(self, pipeline, buffer):
        with self.lock:
            self.created.append(buffer)

    def OnBufferDeleted(self, pipeline, buffer):
        pass


def pipeline_buffers_across_shrinks(rounds):
    """Threads read the buffers a sink was told of while the main thread shrinks and grows the
    pipeline."""
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, LOOPBACK_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    sink = CreatedSink()
    assert native.KyPipeline_RegisterEventSink(pipeline, sink).IsOK()
    native.KyPipeline_SetBufferSize(pipeline, 4096)
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()

    def made():  # a pipeline makes its buffers as it starts
        assert native.KyPipeline_Start(pipeline).IsOK()
        assert native.KyPipeline_Stop(pipeline).IsOK()

    def buffers():
        with sink.lock:
            return list(sink.created[-4:])

    def call(kept):
        for buffer in kept:
            try:
                native.KyBuffer_GetSize(buffer)
                native.IKyImage_GetWidth(native.KyBuffer_GetImage(buffer))
            except ReferenceError as error:
                assert "the pipeline deleted the buffer" in str(error), str(error)

    made()
    pollers = Pollers(buffers(), call, "the pipeline deleted the buffer")
    for _ in range(rounds):
        pollers.each_called()
        assert native.KyPipeline_SetBufferCount(pipeline, 1).IsOK()
        assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
        made()
        pollers.publish(buffers())
    outcome = pollers.stop()
    return outcome


def channel_across_stop(rounds):
    """One thread: a soft device's message channel kept across Stop, and across Stop and Start."""
    soft = soft_device()
    for _ in range(rounds):
        channel = native.KySoftDeviceGEV_GetMessagingChannel(soft)
        native.IKyMessageChannel_IsOpened(channel)
        assert native.KySoftDeviceGEV_Stop(soft).IsOK()
        for call in (lambda: native.IKyMessageChannel_IsOpened(channel),
                     lambda: native.IKyMessageChannel_FireEvent(channel, 0x9000)):
            try:
                call()
                raise AssertionError("a call on a stopped device's channel returned")
            except ReferenceError as error:
                assert "the soft device stopped" in str(error), str(error)
        assert native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK()
        try:
            native.IKyMessageChannel_FireEvent(channel, 0x9000)
            raise AssertionError("a call on the channel of a device's earlier run returned")
        except ReferenceError as error:
            assert "the soft device stopped" in str(error), str(error)
    native.KySoftDeviceGEV_Stop(soft)
    return "outcome: safe (refused)"


def held_call_across_end(call, end, end_first=False):
    """One call held in progress (tavro_testing's call hold: counted, the interpreter lock let go,
    the SDK not reached yet) while another thread ends its object: the end must wait for it. The
    call is held before the end begins, or (end_first) the end hands the call its object and
    waits until it is held. The hold is let go once the end waits for the call or, had it not
    waited, has returned (its object freed then). Returns what the call answered (or raised)."""
    answers, failures = [], []

    def caller():
        testing.HoldMyNextCall()
        try:
            answers.append(call())
        except ReferenceError as error:
            answers.append(error)
        except BaseException as error:  # noqa: B902 - reported by the main thread
            failures.append(repr(error))
        finally:
            testing.LetCallGo()  # disarms the hold if no call reached it

    def ender():
        try:
            end()
        except BaseException as error:  # noqa: B902 - reported by the main thread
            failures.append(repr(error))

    threads = [threading.Thread(target=caller, daemon=True), threading.Thread(target=ender, daemon=True)]
    if end_first:
        threads.reverse()
    threads[0].start()
    if not end_first:
        assert testing.WaitCallHeld(BOUND_S * 1000), "the call was not held"
    threads[1].start()
    assert testing.WaitCallHeld(BOUND_S * 1000), "the call was not held"
    ending = threads[1] if not end_first else threads[0]
    while ending.is_alive() and not testing.HeldCallWaitedFor():
        ending.join(0.001)
    testing.LetCallGo()
    for thread in threads:
        thread.join(BOUND_S)
        assert not thread.is_alive(), "a thread of the held call's round is stuck"
    assert not failures, failures
    return answers[0]


def feature_held_across_reconnect(rounds):
    """A feature's read in progress while the device connects again: the reload waits for it, so
    the read finds the features ended (their gate closed) rather than freed memory."""
    soft = soft_device()
    device = connected()
    for _ in range(rounds):
        feature = native.KyGenParameterArray_Get(native.KyDevice_GetParameters(device), "GevHeartbeatTimeout")
        r, _value = feature.GetValue()
        assert r.IsOK(), str(r.GetDescription())
        answer = held_call_across_end(feature.GetValue, lambda: reconnect(device))
        assert not isinstance(answer, ReferenceError), answer
        r, _value = answer
        assert r.GetCode() == ky.KY_STATE_ERROR and "the GenICam features ended" in str(r.GetDescription()), \
            "the read held across the reload answered %s %r" % (r.GetCode(), str(r.GetDescription()))
    native.KyDevice_Free(device)
    del soft
    return "outcome: safe (each read waited for)"


class HandingSink(CreatedSink):
    """Hands a buffer it is told is deleted to a reader thread, once armed, and returns (so that
    the pipeline deletes it) only once the reader's read of it is under way."""

    def __init__(self):
        super().__init__()
        self.armed = False
        self.handed = queue.Queue()

    def OnBufferDeleted(self, pipeline, buffer):
        if self.armed:
            self.armed = False
            self.handed.put(buffer)
            testing.WaitCallHeld(BOUND_S * 1000)


def buffer_held_across_shrink(rounds):
    """A sink's reader reads a buffer the pipeline deletes as it shrinks, the read under way when
    the sink's OnBufferDeleted returns: the deletion waits for it, so the read answers the
    buffer's own size."""
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, LOOPBACK_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    sink = HandingSink()
    assert native.KyPipeline_RegisterEventSink(pipeline, sink).IsOK()
    native.KyPipeline_SetBufferSize(pipeline, 4096)
    for _ in range(rounds):
        assert native.KyPipeline_SetBufferCount(pipeline, 2).IsOK()
        assert native.KyPipeline_Start(pipeline).IsOK()
        assert native.KyPipeline_Stop(pipeline).IsOK()
        with sink.lock:
            sizes = {native.KyBuffer_GetSize(buffer) for buffer in sink.created[-2:]}
        sink.armed = True

        def read():
            return native.KyBuffer_GetSize(sink.handed.get(timeout=BOUND_S))

        answer = held_call_across_end(read, lambda: native.KyPipeline_SetBufferCount(pipeline, 1), end_first=True)
        assert answer in sizes, "the read held across the deletion answered %r, not one of %s" % (answer, sizes)
    return "outcome: safe (each read waited for)"


class LockingSink(ky.IKyRegisterEventSink):
    """A register's sink that asks the device and its register map for their locks as it reads,
    as a monitor's sink that checks the device's state does."""

    def __init__(self, soft):
        super().__init__()
        self.soft = soft
        self.reads = 0

    def PreRead(self, register):
        native.KySoftDeviceGEV_SetTCPTransportEnabled(self.soft, False)  # the device's life lock
        registers = native.KySoftDeviceGEV_GetRegisterMap(self.soft)
        if registers is not None and native.IKyRegisterMap_Lock(registers, 0).IsOK():  # the map's lock
            native.IKyRegisterMap_Release(registers)
        self.reads += 1
        return 0

    def PostRead(self, register):
        pass


def register_read_held_across_stop(rounds):
    """A register's read in progress, whose sink asks for the device's and the map's locks, while
    another thread stops the device: Stop waits for the read holding neither lock, so both end."""
    soft = soft_device()
    sink = LockingSink(soft)
    for _ in range(rounds):
        register = native.IKyRegisterMap_GetRegisterByIndex(native.KySoftDeviceGEV_GetRegisterMap(soft), 0)
        assert native.IKyRegister_AddEventSink(register, sink).IsOK()
        reads = sink.reads
        answer = held_call_across_end(lambda: native.IKyRegister_ReadInt(register),
                                      lambda: native.KySoftDeviceGEV_Stop(soft))
        assert not isinstance(answer, ReferenceError), answer
        assert sink.reads == reads + 1, "the sink did not run"
        assert native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK()
    native.KySoftDeviceGEV_Stop(soft)
    return "outcome: safe (each read waited for, no lock held)"


class HandingStartSink(ky.IKySoftDeviceGEVEventSink):
    """As the device makes its XML in Start, hands a register with a LockingSink to a reader thread,
    and returns only once the reader's read of it is held in progress."""

    def __init__(self):
        super().__init__()
        self.soft = None
        self.handed = queue.Queue()

    def OnCreateCustomGenApiFeatures(self, device, factory):
        register = native.IKyRegisterMap_GetRegisterByIndex(native.KySoftDeviceGEV_GetRegisterMap(self.soft), 0)
        native.IKyRegister_AddEventSink(register, LockingSink(self.soft))
        self.handed.put(register)
        testing.WaitCallHeld(BOUND_S * 1000)


def register_read_held_across_failed_start(rounds):
    """A register's read in progress, whose sink asks for the device's and the map's locks, while
    the device's Start fails after its registers were made (the GVCP port is taken): the teardown
    waits for the read holding neither lock, so both end."""
    sink = HandingStartSink()
    soft = ky.KySoftDeviceGEV()
    sink.soft = soft
    assert native.KySoftDeviceGEV_RegisterEventSink(soft, sink).IsOK()
    taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken.bind(("0.0.0.0", 3956))
    try:
        for _ in range(rounds):
            started = []
            answer = held_call_across_end(lambda: native.IKyRegister_ReadInt(sink.handed.get(timeout=BOUND_S)),
                                          lambda: started.append(native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC)),
                                          end_first=True)
            assert not isinstance(answer, ReferenceError), answer
            assert started and not started[0].IsOK(), "the device started on a taken port"
    finally:
        taken.close()
    return "outcome: safe (each read waited for, no lock held)"


class OfferedSource(DrawingDefaultSource):
    """A stream source that keeps the buffers it was offered, as a program's frame store does."""

    def __init__(self):
        super().__init__(64, 48, buffers=3, pace=0.005)
        self.offered = []

    def QueueBuffer(self, buffer):
        self.offered.append(buffer)
        return DrawingDefaultSource.QueueBuffer(self, buffer)


def source_buffer_held_across_stop(rounds):
    """A read of a buffer a stream source keeps, in progress on another thread while the soft
    device stops (its source frees the buffer): FreeBuffer waits for it, so the read answers the
    buffer's own size."""
    source = OfferedSource()
    soft = start_device(source, LOOPBACK_MAC)
    for round_ in range(rounds):
        if round_:
            assert native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK()
        r, device = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
        assert r.IsOK(), str(r.GetDescription())
        params = native.KyDevice_GetParameters(device)
        assert native.KyDeviceGEV_SetStreamDestination(device, LOOPBACK_IP, UNHEARD_PORT).IsOK()
        until = source.frame + 2
        assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStart").IsOK()
        assert wait_for(lambda: source.frame >= until), "the source drew no frame"
        assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStop").IsOK()
        native.KyDevice_Free(device)
        buffer = source.offered[-1]
        size = native.KyBuffer_GetSize(buffer)
        answer = held_call_across_end(lambda: native.KyBuffer_GetSize(buffer),
                                      lambda: native.KySoftDeviceGEV_Stop(soft))
        assert answer == size, "the read held across FreeBuffer answered %r, not %d" % (answer, size)
        try:
            native.KyBuffer_GetSize(buffer)
            raise AssertionError("a read of a freed buffer returned")
        except ReferenceError as error:
            assert "its stream source freed the buffer" in str(error), str(error)
    return "outcome: safe (each read waited for)"


def fetched_across_end(what, rounds):
    """A wrapper that hands out an object the SDK may end (what: a list's item, an array's feature or
    category while the device connects again, a register of the map while the soft device stops, a record
    while the system finds again), held once its SDK call found the object, while another thread
    ends it: the wrapper raises ReferenceError naming the end instead of handing out a proxy of
    freed memory, and the object found after the end answers."""
    soft = soft_device()
    if what in ("item", "feature", "category"):
        device = connected()
        params = native.KyDevice_GetParameters(device)

        def make():
            listed = ky.KyGenParameterList()
            listed.Add(native.KyGenParameterArray_Get(params, "DeviceModelName"))
            return listed

        fetch = {"item": lambda listed: native.KyGenParameterList_GetItem(listed, 0),
                 "feature": lambda _: native.KyGenParameterArray_Get(params, "DeviceModelName"),
                 "category": lambda _: native.KyGenParameterArray_GetCategory(params, 0)}[what]
        use = native.KyGenCategory_GetName if what == "category" else native.KyGenParameter_GetName
        end, cause = lambda: reconnect(device), "the device was disconnected"
    elif what == "register":
        registers = native.KySoftDeviceGEV_GetRegisterMap(soft)
        make, fetch = lambda: None, lambda _: native.IKyRegisterMap_GetRegisterByIndex(registers, 0)
        use, cause = native.IKyRegister_ReadInt, "the soft device stopped"

        def end():
            assert native.KySoftDeviceGEV_Stop(soft).IsOK()
            assert native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK()
    else:
        system = ky.KySystem()
        native.KySystem_SetDetectionTimeout(system, 100)

        end = lambda: found_again(system)  # noqa: E731
        end()
        make, fetch = lambda: None, lambda _: native.KySystem_GetDeviceInfo(system, 0)
        use, cause = native.KyDeviceInfo_GetSerialNumber, "a later Find"
    for _ in range(rounds):
        made = make()
        answer = held_call_across_end(lambda: use(fetch(made)), end)
        assert isinstance(answer, ReferenceError) and cause in str(answer), \
            "the object fetched across the end gave %r" % (answer,)
        use(fetch(make()))
    return "outcome: safe (each fetch refused)"


CASES = {f.__name__: f for f in (feature_across_reconnects, register_across_stops, record_across_finds,
                                  pipeline_buffers_across_shrinks, channel_across_stop,
                                  feature_held_across_reconnect, buffer_held_across_shrink,
                                  register_read_held_across_stop, register_read_held_across_failed_start,
                                  source_buffer_held_across_stop)}

CASES.update({"%s_fetched_across_end" % what: (lambda what: lambda rounds: fetched_across_end(what, rounds))(what)
              for what in ("item", "feature", "category", "register", "record")})

if __name__ == "__main__":
    print(CASES[sys.argv[1]](int(sys.argv[2])), flush=True)
