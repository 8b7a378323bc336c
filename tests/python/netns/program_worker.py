"""The process in which program_machine.py runs its generated programs: it reads one step a line
(JSON: an operation and its arguments) on stdin, runs it on the module and answers one line on
stdout. Objects stay here, in a table of handles that the machine names; a step that the module
refuses (a Python exception, a KyResult error) is an answer like any other, while a crash or a hang
ends this process, which is what the machine looks for.

A step that does not end within the bound given on the command line makes faulthandler print every
thread's stack and end the process (exit status 1). Run in a loopback network of its own: the soft
device lives on 127.0.0.1.

Usage: program_worker.py STEP_SECONDS"""
import collections
import faulthandler
import gc
import json
import os
import sys
import threading
import time

import _tavro_python as native
import tavro_python as ky
import tavro_testing as testing

LOOPBACK_MAC, LOOPBACK_IP = "00:00:00:00:00:00", "127.0.0.1"
WAIT_MS = 200  # a retrieve waits this long at most; an empty wait is an answer too
FRAME_WAIT_MS = 2000  # the wait for an acquisition's next frame (its first comes later)

objects = {}  # handle: object
parents = {}  # handle: the handle of the object it was taken from (a view's buffer, a feature's device)
threads = []  # (thread, stop event): each ends within a bound once told to
next_handle = [1]


def keep(obj):
    if obj is None:
        return None
    handle = next_handle[0]
    next_handle[0] += 1
    objects[handle] = obj
    return handle


def code(result):
    """A KyResult's code, or what a call gave when it gave no KyResult."""
    if isinstance(result, tuple):
        result = result[0]
    return result.GetCode() if hasattr(result, "GetCode") else result


# ----- Sources and sinks the programs register

class DrawingSource(ky.KyStreamingChannelSourceDefault):
    """The default source with the buffers it is given kept in a deque, as drawing sources do; a
    buffer the device frees leaves the deque unless the source keeps it (keeps_freed)."""

    def __init__(self, keeps_freed):
        super().__init__(64, 48, ky.KyPixelMono8, 3)
        self.queue = collections.deque()
        self.keeps_freed = keeps_freed

    def FreeBuffer(self, buffer):
        if not self.keeps_freed:
            self.queue = collections.deque(b for b in self.queue if b != buffer)
        ky.KyStreamingChannelSourceDefault.FreeBuffer(self, buffer)

    def QueueBuffer(self, buffer):
        self.queue.append(buffer)
        return ky.KY_OK

    def RetrieveBuffer(self, notused):
        time.sleep(0.01)
        if not self.queue:
            return (ky.KY_TIMEOUT, None)
        buffer = self.queue.popleft()
        image = native.KyBuffer_GetImage(buffer)
        width, height = self.GetWidth(), self.GetHeight()
        if native.IKyImage_GetWidth(image) != width or native.IKyImage_GetHeight(image) != height:
            native.KyImage_Alloc(image, width, height, ky.KyPixelMono8, 0, 0)
        pixels = native.IKyImage_GetDataPointer(image)
        if pixels is not None and pixels.size:
            pixels[...] = 9
        return (ky.KY_OK, buffer)


class KeepingPipelineSink(ky.KyPipelineEventSink):
    """Keeps every buffer the pipeline tells of."""

    def __init__(self):
        super().__init__()
        self.kept = []

    def OnBufferCreated(self, pipeline, buffer):
        self.kept.append(buffer)


class FreeingDeviceSink(ky.KyDeviceEventSink):
    """Frees its device from inside a callback: the link's end or a command write."""

    def __init__(self, device, when):
        super().__init__()
        self.device, self.when = device, when

    def free(self):
        device, self.device = self.device, None
        if device is not None:
            try:
                native.KyDevice_Free(device)
            except Exception:
                pass

    def OnLinkDisconnected(self, device):
        if self.when == "disconnected":
            self.free()

    def OnCmdLinkWrite(self, data):  # the bytes written
        if self.when == "write":
            self.free()


class KeepingSoftSink(ky.IKySoftDeviceGEVEventSink):
    """Keeps the factories the soft device hands to its sink while it starts."""

    def __init__(self):
        super().__init__()
        self.kept = []

    def OnCreateCustomRegisters(self, device, factory):
        self.kept.append(factory)

    def OnCreateCustomGenApiFeatures(self, device, factory):
        self.kept.append(factory)


# ----- Operations: each takes handles and plain values and gives a handle, a value or None.

def soft_new(source):
    device = ky.KySoftDeviceGEV()
    if source != "none":
        s = DrawingSource(source == "keeping")
        native.KySoftDeviceGEV_AddStream(device, s)
        device._program_source = s
    return keep(device)


def soft_with_sink():
    """A soft device whose sink keeps the factories of its start, started: gives the device."""
    device = ky.KySoftDeviceGEV()
    sink = KeepingSoftSink()
    native.KySoftDeviceGEV_RegisterEventSink(device, sink)
    device._program_sink = sink
    native.KySoftDeviceGEV_Start(device, LOOPBACK_MAC)
    return keep(device)


def factory_of(soft):
    sink = getattr(soft, "_program_sink", None)
    return keep(sink.kept[-1]) if sink is not None and sink.kept else None


def list_of_features(device):
    """A list of the program's own, filled with the first features of the device's node map."""
    params = native.KyDevice_GetParameters(device)
    lst = ky.KyGenParameterList()
    for i in range(min(4, native.KyGenParameterArray_GetCount(params))):
        native.KyGenParameterList_Add(lst, native.KyGenParameterArray_Get(params, i))
    return keep(lst)


def controller_new():
    return keep(ky.KyDeviceGEV())


def controller_create():
    r, device = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    return keep(device)


def controller_sink(device, when):
    sink = FreeingDeviceSink(device, when)
    native.KyDevice_RegisterEventSink(device, sink)
    return keep(sink)


def open_stream():
    """A stream of the soft device, received on loopback (named, so that Open looks up no route)."""
    stream = ky.KyStreamGEV()
    native.KyStreamGEV_Open(stream, LOOPBACK_IP, 0, 0, LOOPBACK_IP)
    return stream


def stream_open():
    return keep(open_stream())


def aim(device, stream):
    ip, port = native.KyStreamGEV_GetLocalIPAddress(stream), native.KyStreamGEV_GetLocalPort(stream)
    return code(native.KyDeviceGEV_SetStreamDestination(device, ip, port))


def acquisition(device, command):
    return code(native.KyGenParameterArray_ExecuteCommand(native.KyDevice_GetParameters(device), command))


def resize(device, width, height):
    params = native.KyDevice_GetParameters(device)
    return (code(native.KyGenParameterArray_SetIntegerValue(params, "Width", width)),
            code(native.KyGenParameterArray_SetIntegerValue(params, "Height", height)))


def acquiring(count):
    """A controller of the running soft device, aimed at a stream of its own, with a pipeline of
    count buffers that runs and the acquisition started: gives the controller; stream_of and
    pipeline_of give the others."""
    r, device = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    if device is None:
        return None
    stream = open_stream()
    aim(device, stream)
    pipeline = ky.KyPipeline(stream)
    native.KyPipeline_SetBufferSize(pipeline, native.KyDevice_GetPayloadSize(device))
    native.KyPipeline_SetBufferCount(pipeline, count)
    native.KyPipeline_Start(pipeline)
    acquisition(device, "AcquisitionStart")
    acquisitions[keep(device)] = (stream, pipeline)
    return next_handle[0] - 1


acquisitions = {}  # controller handle: (stream, pipeline) of acquiring


def part_of(device, which):
    for handle, obj in objects.items():
        if obj is device and handle in acquisitions:
            return keep(acquisitions[handle][which])
    return None


def acquired_buffer(device):
    """The next buffer of the device's acquisition (acquiring), taken from its pipeline: gives the
    buffer, taken from the device (the pipeline is the acquisition's, no object of the program's)."""
    acquisition = acquisitions.get(handle_of(device))
    if acquisition is None:
        return None
    buffer = pipeline_retrieve(acquisition[1], FRAME_WAIT_MS)
    if buffer is not None:
        parents[buffer] = handle_of(device)
    return buffer


def view_of_new(what, arg):
    """A view of a buffer made in the same step (what: "buffer", a buffer of size arg, or
    "acquired", the next buffer of device arg's acquisition), the buffer kept as the view's owner."""
    if what == "buffer":
        buffer = buffer_new(arg)
    else:
        buffer = acquired_buffer(arg)
    if buffer is None:
        return None
    made = view(objects[buffer])
    if made is not None:
        parents[made] = buffer
    return made


def handle_of(obj):
    return next(h for h, o in objects.items() if o is obj)


def pipeline_new(stream):
    return keep(ky.KyPipeline(stream))


def pipeline_sink(pipeline):
    sink = KeepingPipelineSink()
    native.KyPipeline_RegisterEventSink(pipeline, sink)
    return keep(sink)


def sink_buffer(sink):
    return keep(sink.kept[-1]) if sink.kept else None


def pipeline_retrieve(pipeline, wait_ms=WAIT_MS):
    r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, wait_ms)
    return keep(buffer)


def stream_queue(stream, buffer):
    return code(native.KyStream_QueueBuffer(stream, buffer))


def stream_retrieve(stream):
    r, buffer, operation = native.KyStream_RetrieveBuffer(stream, WAIT_MS)
    return keep(buffer)


def feature(device, name):
    return keep(native.KyGenParameterArray_Get(native.KyDevice_GetParameters(device), name))


def registers(soft, index):
    regs = native.IKySoftDeviceGEV_GetRegisterMap(soft)
    return keep(native.IKyRegisterMap_GetRegisterByIndex(regs, index) if regs is not None else None)


def buffer_new(size):
    buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
    buffer.Alloc(size)
    return keep(buffer)


def image_alloc(buffer, width, height):
    return code(native.KyImage_Alloc(native.KyBuffer_GetImage(buffer), width, height, ky.KyPixelMono8))


def view(obj):
    if isinstance(obj, ky.KyBuffer):
        return keep(native.KyBuffer_GetDataPointer(obj))
    return keep(native.IKyImage_GetDataPointer(obj))


def image(buffer):
    return keep(native.KyBuffer_GetImage(buffer))


class HeapBroken(Exception):
    """A fresh buffer's memory did not read back what was written: the heap is no longer sound.
    Not an answer: it ends the program (exit status 3)."""


class HoldBroken(HeapBroken):
    """An object the program still holds was ended under it, though nothing it holds it by ended:
    a hold is missing. Not an answer either."""


def fresh_alloc():
    """A new buffer allocates and its view reads back what was written: run after a step that may
    have freed memory under the program, so that a heap it broke shows at once."""
    buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
    if not buffer.Alloc(4096).IsOK():
        raise HeapBroken("a fresh KyBuffer of 4096 bytes did not allocate")
    pixels = native.KyBuffer_GetDataPointer(buffer)
    pixels[...] = 7
    if pixels.size != 4096 or pixels.tobytes() != bytes([7]) * 4096:
        raise HeapBroken("a fresh KyBuffer's view read back other bytes")


def answers_of(*calls):
    """What each call gave, or the exception that refused it (an answer too)."""
    answers = []
    for call in calls:
        try:
            answers.append(call())
        except Exception as e:
            answers.append("%s: %s" % (type(e).__name__, str(e)[:60]))
    return answers


def read_view(view):
    data = view.tobytes()
    return len(data), sum(data[:64])


def use_buffer_memory(buffer):
    """An ordinary call of a buffer, then a read of a view of its memory."""
    return answers_of(lambda: use(buffer), lambda: read_view(native.KyBuffer_GetDataPointer(buffer)))


def grow_under_a_view(device, width, height):
    """Between two acquisitions of the device's running pipeline (acquiring), the image grows while
    a view of a buffer of the first is kept (its buffer given back): the pipeline re-allocates its
    buffers on its own thread. The view is read, then a fresh buffer allocated: gives the view."""
    acquisition = acquisitions.get(handle_of(device))
    if acquisition is None:
        return None
    pipeline = acquisition[1]
    resize_between_acquisitions(device, 32, 16)
    buffer = pipeline_retrieve(pipeline, FRAME_WAIT_MS)
    if buffer is None:
        fresh_alloc()
        return None
    kept = view(objects[buffer])
    parents[kept] = handle_of(device)
    native.KyPipeline_ReleaseBuffer(pipeline, objects.pop(buffer))
    resize_between_acquisitions(device, width, height)
    answers_of(lambda: pipeline_release(pipeline, pipeline_retrieve(pipeline, FRAME_WAIT_MS)),
               lambda: read_view(objects[kept]))
    fresh_alloc()
    return kept


def resize_between_acquisitions(device, width, height):
    acquisition(device, "AcquisitionStop")
    resize(device, width, height)
    acquisition(device, "AcquisitionStart")


def pipeline_release(pipeline, buffer):
    return code(native.KyPipeline_ReleaseBuffer(pipeline, objects.pop(buffer))) if buffer is not None else None


def shrink_under_a_sink(pipeline, count):
    """A sink keeps the buffers the pipeline tells it it created; the pipeline runs with four, then
    shrinks to count; each kept buffer is used, then a fresh buffer allocated: gives the sink."""
    sink = KeepingPipelineSink()
    answers_of(lambda: native.KyPipeline_RegisterEventSink(pipeline, sink),
               lambda: native.KyPipeline_SetBufferCount(pipeline, 4), lambda: native.KyPipeline_Start(pipeline),
               lambda: pipeline_release(pipeline, pipeline_retrieve(pipeline, FRAME_WAIT_MS)),
               lambda: native.KyPipeline_SetBufferCount(pipeline, count),
               lambda: pipeline_release(pipeline, pipeline_retrieve(pipeline)))
    for buffer in list(sink.kept):
        use_buffer_memory(buffer)
    fresh_alloc()
    return keep(sink)


def source_buffers_across_a_restart(soft):
    """The soft device's Python source keeps the buffers given to it (keeping): the device stops
    and starts again; each kept buffer is used, then a fresh buffer allocated."""
    source = getattr(soft, "_program_source", None)
    if source is None:
        return None
    answers = [code(native.KySoftDeviceGEV_Stop(soft)), code(native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC))]
    for buffer in list(source.queue):
        answers.append(use_buffer_memory(buffer))
    fresh_alloc()
    return repr(answers)[:200]


FREES = {"device": native.KyDevice_Free, "stream": native.KyStream_Free}


def free(obj, kind):
    FREES[kind](obj)


def free_from_thread(obj, kind):
    """Frees on a thread of its own, which this step waits for."""
    t = threading.Thread(target=lambda: _quiet(FREES[kind], obj))
    t.start()
    t.join()


def _quiet(call, *args):
    try:
        call(*args)
    except Exception:
        pass


def end_owner(obj, how):
    """Ends what obj was taken from, all the way up (a view's buffer, its pipeline, the pipeline's
    device): the program lets go of each, and frees the first it can (how: free, free_from_thread)
    or only lets go (drop); then collects and uses obj."""
    handle = handle_of(obj)
    chain = []
    while handle in parents:
        handle = parents[handle]
        chain.append(handle)
    for handle in chain:
        owner = objects.pop(handle, None)
        acquisitions.pop(handle, None)
        kind = free_kind(owner)
        if owner is not None and how != "drop" and kind is not None:
            (free if how == "free" else free_from_thread)(owner, kind)
            how = "drop"
        del owner
    gc.collect()
    return use(obj)


def free_kind(obj):
    return "device" if isinstance(obj, ky.KyDevice) else "stream" if isinstance(obj, ky.KyStream) else None


def calls_from_a_thread(obj):
    """A thread that calls the object again and again until the program ends, so that what the
    program does next (a reconnect, a soft device's Stop, a Find, a pipeline's shrink, a Free) runs
    under a call in progress. Each call answers or is refused clearly (refused)."""
    stop = threading.Event()

    def loop():
        while not stop.is_set():
            if not refused(lambda: use(obj)):
                stop.wait(0.01)
    t = threading.Thread(target=loop)
    t.start()
    threads.append((t, stop))


# What the calls of the program's threads raised that was neither a refusal naming why their object
# ended (ReferenceError), was freed (ValueError) or lends no memory now (BufferError) nor a KyResult
# error: a fault, which ends the program (exit status 3) at the end of the step.
unclear = []


def refused(call):
    """Makes the call: true when it answered, false when it was refused clearly (a ReferenceError
    naming the cause, a ValueError of a freed object, a BufferError; a KyResult error is an
    answer); anything else is kept in unclear, which ends the program at its next step."""
    try:
        call()
        return True
    except (ReferenceError, ValueError, BufferError) as e:
        if not str(e):
            unclear.append("%s without a cause" % type(e).__name__)
    except Exception as e:
        unclear.append("%s: %s" % (type(e).__name__, str(e)[:200]))
    return False


# ----- A second thread that calls while the main thread ends what it calls: a status display
# polling a feature or a feature by name while the device connects again, a monitor reading a
# soft device's register while it stops and starts, a discovery view reading a record while the
# system finds again, a sink's registry of buffers read while the pipeline shrinks, a source's
# kept buffers read while its soft device stops and starts. The main thread hands the poller the
# objects made anew after each end, as such a program does.

POLL_BOUND_S = 20  # a poller that makes no call in this long is stuck (the step's own bound is longer)
POLL_ROUNDS = 4


class Poller:
    """A thread calling call(target) on the target last published, until ended."""

    def __init__(self, call, target):
        self.call, self.target = call, target
        self.changed = threading.Condition()
        self.calls = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.poll)
        self.thread.start()

    def poll(self):
        while not self.stop.is_set():
            with self.changed:
                target = self.target
            refused(lambda: self.call(target))
            with self.changed:
                self.calls += 1
                self.changed.notify_all()

    def called_again(self):
        """Waits until the poller made a call more, so that the next end meets a call under way."""
        with self.changed:
            start = self.calls
            if not self.changed.wait_for(lambda: self.calls > start, POLL_BOUND_S):
                raise HeapBroken("a poller made no call in %d s: it is stuck" % POLL_BOUND_S)

    def publish(self, target):
        with self.changed:
            self.target = target

    def end(self):
        self.stop.set()
        self.thread.join(POLL_BOUND_S)
        if self.thread.is_alive():
            raise HeapBroken("a poller did not end in %d s: it is stuck in a call" % POLL_BOUND_S)
        return self.calls


def feature_targets(device):
    """Width and a list of DeviceModelName, each None when the device has none (not connected)."""
    params = native.KyDevice_GetParameters(device)
    width = native.KyGenParameterArray_Get(params, "Width")
    model = native.KyGenParameterArray_Get(params, "DeviceModelName")
    listed = None
    if model is not None:
        listed = ky.KyGenParameterList()
        listed.Add(model)
    return width, listed


def poll_features(targets):
    width, listed = targets
    if width is not None:
        native.KyGenInteger_GetValue(width)
        native.KyGenParameter_GetName(width)
    if listed is not None:
        native.KyGenParameter_GetName(native.KyGenParameterList_GetItem(listed, 0))


def poll_by_name(params):
    native.KyGenParameterArray_GetIntegerValue(params, "Width")
    native.KyGenParameterArray_GetEnumValueString(params, "PixelFormat")


def register_target(soft):
    regs = native.IKySoftDeviceGEV_GetRegisterMap(soft)
    return native.IKyRegisterMap_GetRegisterByIndex(regs, 0) if regs is not None else None


def poll_register(register):
    if register is not None:
        native.IKyRegister_ReadInt(register)
        register.GetName()


def record_target(system):
    return native.KySystem_GetDeviceInfo(system, 0) if native.KySystem_GetDeviceCount(system) > 0 else None


def poll_record(record):
    if record is not None:
        native.KyDeviceInfo_GetSerialNumber(record)
        native.KyDeviceInfo_GetModelName(record)


def poll_buffers(buffers):
    for buffer in buffers:
        if refused(lambda: use(buffer)):
            refused(lambda: read_view(native.KyBuffer_GetDataPointer(buffer)))


def reconnect(device):
    return (code(native.KyDevice_Disconnect(device)), code(native.KyDeviceGEV_Connect(device, LOOPBACK_IP)))


def restart(soft):
    return (code(native.KySoftDeviceGEV_Stop(soft)), code(native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC)))


def shrink(pipeline, sink):
    """The pipeline shrinks to one buffer, then grows to four again, made as it starts."""
    return answers_of(lambda: code(native.KyPipeline_SetBufferCount(pipeline, 1)),
                      lambda: code(native.KyPipeline_SetBufferCount(pipeline, 4)),
                      lambda: code(native.KyPipeline_Start(pipeline)))


def found_again(system):
    return code(native.KySystem_Find(system))


def a_system():
    system = ky.KySystem()
    native.KySystem_SetDetectionTimeout(system, 100)
    native.KySystem_Find(system)
    return system


def poll_while_ending(what, obj):
    """A thread polls what (feature: a kept feature and a list's item of the controller obj;
    by-name: the controller's features by name; register: a register of the soft device obj;
    source-buffers: the buffers its Python source keeps; record: a record of a system of this
    step's own; buffers: the buffers the pipeline obj told a sink of) while the main thread ends
    them POLL_ROUNDS times (the controller reconnects, the soft device stops and starts, the system
    finds again, the pipeline shrinks and grows), handing the poller what it made anew. Every call
    answers or is refused clearly; then a fresh buffer is allocated: gives the poller's call count."""
    if what == "feature":
        make, call, end = lambda: feature_targets(obj), poll_features, lambda: reconnect(obj)
    elif what == "by-name":
        make, call, end = lambda: native.KyDevice_GetParameters(obj), poll_by_name, lambda: reconnect(obj)
    elif what == "register":
        make, call, end = lambda: register_target(obj), poll_register, lambda: restart(obj)
    elif what == "source-buffers":
        source = getattr(obj, "_program_source", None)
        if source is None:
            return None
        make, call, end = lambda: list(source.queue), poll_buffers, lambda: restart(obj)
    elif what == "record":
        obj = a_system()
        make, call, end = lambda: record_target(obj), poll_record, lambda: found_again(obj)
    else:
        sink = KeepingPipelineSink()
        answers_of(lambda: native.KyPipeline_RegisterEventSink(obj, sink),
                   lambda: native.KyPipeline_SetBufferCount(obj, 4), lambda: native.KyPipeline_Start(obj))
        make, call, end = lambda: list(sink.kept[-4:]), poll_buffers, lambda: shrink(obj, sink)
    poller = Poller(call, make())
    try:
        for _ in range(POLL_ROUNDS):
            poller.called_again()
            end()
            poller.publish(make())
        poller.called_again()
    finally:
        calls = poller.end()
    fresh_alloc()
    return calls


def system_record():
    """A record of a Find of a system of the program's own (kept as the record's owner)."""
    system = keep(a_system())
    record = record_target(objects[system])
    if record is None:
        return None
    made = keep(record)
    parents[made] = system
    return made


def find_again(record):
    """The system the record came from finds again."""
    system = objects.get(parents.get(handle_of(record)))
    return found_again(system) if system is not None else None


def free_under_calls(obj, kind, how):
    """A thread calls the object again and again (a device's reads, a stream's retrieves and queues);
    once it made a call, the object is freed (how: free, free_from_thread; a stream closed
    first) under the next, then called: the Free must wait for the call in progress, and the later
    ones be refused."""
    calls, stop = [0], threading.Event()
    once = (lambda: use(obj)) if kind == "device" else (lambda: retrieve_and_queue(obj))

    def loop():
        while not stop.is_set():
            try:
                once()
            except ValueError:
                break  # freed
            except Exception:
                stop.wait(0.01)
            calls[0] += 1
    t = threading.Thread(target=loop)
    t.start()
    threads.append((t, stop))
    bound = time.monotonic() + FRAME_WAIT_MS / 1000
    while calls[0] < 1 and time.monotonic() < bound:
        time.sleep(0.001)
    if kind == "stream":
        native.KyStream_Close(obj)  # as a program ends its acquisition: the loop's retrieves fail at once from here
    (free if how == "free" else free_from_thread)(obj, kind)
    return answers_of(lambda: use(obj))


def call_in_held_free(obj, kind):
    """The object is freed on a thread of its own, held where its deletion returned but the Free
    has not taken the interpreter lock back (tavro_testing's seam); the program calls the object
    there: it must be refused (ValueError, the object freed)."""
    testing.HoldNextFree()
    t = threading.Thread(target=lambda: _quiet(FREES[kind], obj))
    t.start()
    try:
        held, bound = False, time.monotonic() + POLL_BOUND_S
        while not held and t.is_alive() and time.monotonic() < bound:  # a Free refused at once holds nothing
            held = testing.WaitFreeHeld(50)
        answer = answers_of(lambda: use(obj))
    finally:
        testing.LetFreeGo()
    t.join()
    if held and not answer[0].startswith("ValueError"):
        raise HoldBroken("a call in a held Free of its object answered: %r" % answer)
    return held


def stream_freed_under_its_loop(start, how):
    """A stream of the program's own (no pipeline holds it), aimed by a new controller, is given
    four buffers; the usual Retrieve/Queue loop of a thread waits on it for frames (the
    acquisition started, or not: each retrieve then waits its whole time); then it is freed under
    that loop (free_under_calls), a few rounds: gives the last stream."""
    r, device = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    if device is None:
        return None
    keep(device)
    size = native.KyDevice_GetPayloadSize(device)
    for _ in range(LOOP_ROUNDS):
        stream = open_stream()
        handle = keep(stream)
        aim(device, stream)
        for _ in range(4):
            buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
            buffer.Alloc(size)
            native.KyStream_QueueBuffer(stream, buffer)
        if start:
            acquisition(device, "AcquisitionStart")
        free_under_calls(stream, "stream", how)
        acquisition(device, "AcquisitionStop")
    native.KyDevice_Disconnect(device)  # the soft device takes the next controller
    return handle


LOOP_ROUNDS = 4  # a call lands in the Free's deletion about one round in twenty when the Free does not wait


def kept_past_its_owner(what, arg, how):
    """A view of a new buffer (what: "buffer", of size arg), or a view or buffer of the next frame of
    device arg's acquisition ("acquired view", "acquired buffer"), taken, then what it came from
    ended (end_owner, how) and the object used, in one step. A buffer of a pipeline the program
    only let go of (the device may be freed, the pipeline is not) is still the program's until
    it gives it back: it must answer, not raise."""
    made = acquired_buffer(arg) if what == "acquired buffer" else view_of_new(what.split()[0], arg)
    if made is None:
        return None
    if what != "acquired buffer":
        return end_owner(objects[made], how)
    try:
        return end_owner(objects[made], how)
    except ReferenceError as e:
        raise HoldBroken("a buffer retrieved from a pipeline the program let go of raised: %s" % e)


def retrieve_and_queue(stream):
    r, buffer, operation = native.KyStream_RetrieveBuffer(stream, WAIT_MS)
    if buffer is not None:
        native.KyStream_QueueBuffer(stream, buffer)


def retrieve_loop(stream):
    """A thread that retrieves and queues again on the stream until the program ends (the usual
    acquisition loop, left running under what the program does next)."""
    stop = threading.Event()

    def loop():
        while not stop.is_set():
            try:
                retrieve_and_queue(stream)
            except Exception:
                stop.wait(0.01)
    t = threading.Thread(target=loop)
    t.start()
    threads.append((t, stop))


def use(obj):
    """One ordinary call of what the object is; its answer, never asserted on."""
    if isinstance(obj, numpy_ndarray()):
        # A copy: numpy is not instrumented, but ASan checks the memory a copy (memcpy) reads.
        data = obj.tobytes()
        return len(data), sum(data[:64])
    for kind, call in USES:
        if isinstance(obj, kind):
            return repr(call(obj))[:80]
    return None


def numpy_ndarray():
    import numpy
    return numpy.ndarray


USES = [
    (ky.KySoftDeviceGEV, lambda o: native.IKySoftDeviceGEV_GetRegisterMap(o) is not None),
    (ky.KyDeviceGEV, lambda o: (native.KyDevice_IsConnected(o), code(native.KyDeviceGEV_ReadRegister(o, 0)))),
    (ky.KyDevice, lambda o: native.KyDevice_IsConnected(o)),
    (ky.KyPipeline, lambda o: (native.KyPipeline_GetBufferCount(o), native.KyPipeline_IsStarted(o))),
    (ky.KyStream, lambda o: (native.KyStream_IsOpen(o), native.KyStream_GetQueuedBufferCount(o))),
    (ky.KyGenParameterList, lambda o: [native.KyGenParameter_GetName(native.KyGenParameterList_GetItem(o, i))
                                       for i in range(native.KyGenParameterList_GetSize(o))]),
    (ky.KyGenParameter, lambda o: native.KyGenParameter_GetName(o)),
    (ky.IKyRegister, lambda o: o.ReadInt()),
    (ky.KyDeviceInfo, lambda o: (native.KyDeviceInfo_GetSerialNumber(o), native.KyDeviceInfo_GetModelName(o))),
    (ky.KyBuffer, lambda o: (native.KyBuffer_GetSize(o), native.IKyImage_GetWidth(native.KyBuffer_GetImage(o)))),
    (ky.IKyImage, lambda o: (native.IKyImage_GetWidth(o), native.IKyImage_GetHeight(o))),
    (ky.KyPipelineEventSink, lambda o: len(o.kept)),
    (ky.IKySoftDeviceGEVEventSink, lambda o: len(o.kept)),
    (ky.IKyRegisterFactory, lambda o: code(o.AddRegister("ProgramRegister", 0x10000, 4, ky.KyGenAccessModeReadWrite))),
    (ky.IKyGenApiFactory, lambda o: o.SetName("ProgramFeature")),
    (object, lambda o: str(o)),
]

OPERATIONS = {
    "soft_new": soft_new, "soft_start": lambda s: code(native.KySoftDeviceGEV_Start(s, LOOPBACK_MAC)),
    "soft_stop": lambda s: code(native.KySoftDeviceGEV_Stop(s)),
    "soft_with_sink": soft_with_sink, "factory_of": factory_of,
    "list_of_features": list_of_features,
    "soft_restart": lambda s: (code(native.KySoftDeviceGEV_Stop(s)), code(native.KySoftDeviceGEV_Start(s, LOOPBACK_MAC))),
    "controller_new": controller_new, "controller_create": controller_create,
    "connect": lambda d: code(native.KyDeviceGEV_Connect(d, LOOPBACK_IP)),
    "disconnect": lambda d: code(native.KyDevice_Disconnect(d)), "controller_sink": controller_sink,
    "stream_open": stream_open, "stream_close": lambda s: code(native.KyStream_Close(s)),
    "aim": aim, "acquisition": acquisition, "resize": resize,
    "acquiring": acquiring, "stream_of": lambda d: part_of(d, 0), "pipeline_of": lambda d: part_of(d, 1),
    "acquired_buffer": acquired_buffer, "view_of_new": view_of_new,
    "pipeline_new": pipeline_new, "pipeline_sink": pipeline_sink, "sink_buffer": sink_buffer,
    "pipeline_start": lambda p: code(native.KyPipeline_Start(p)),
    "pipeline_stop": lambda p: code(native.KyPipeline_Stop(p)),
    "pipeline_count": lambda p, n: code(native.KyPipeline_SetBufferCount(p, n)),
    "pipeline_retrieve": pipeline_retrieve,
    "pipeline_release": lambda p, b: code(native.KyPipeline_ReleaseBuffer(p, b)),
    "stream_queue": stream_queue, "stream_retrieve": stream_retrieve,
    "stream_abort": lambda s: code(native.KyStream_AbortQueuedBuffers(s)),
    "feature": feature, "registers": registers,
    "buffer_new": buffer_new, "image_alloc": image_alloc, "image": image, "view": view,
    "free": free, "free_from_thread": free_from_thread, "retrieve_loop": retrieve_loop,
    "end_owner": end_owner, "calls_from_a_thread": calls_from_a_thread, "free_under_calls": free_under_calls,
    "kept_past_its_owner": kept_past_its_owner, "stream_freed_under_its_loop": stream_freed_under_its_loop,
    "use": use, "gc": lambda: gc.collect(),
    "grow_under_a_view": grow_under_a_view, "shrink_under_a_sink": shrink_under_a_sink,
    "source_buffers_across_a_restart": source_buffers_across_a_restart, "fresh_alloc": fresh_alloc,
    "call_in_held_free": call_in_held_free, "poll_while_ending": poll_while_ending, "record": system_record, "find_again": find_again,
}


def run(step):
    """One step: (operation, arguments); a handle argument is ("h", n). A handle no longer held
    (dropped) makes the step nothing."""
    if step[0] == "drop":
        objects.pop(step[1], None)
        acquisitions.pop(step[1], None)  # a controller's acquisition goes with it
        return None
    args, source = [], None
    for a in step[1:]:
        if isinstance(a, list) and a[:1] == ["h"]:
            if a[1] not in objects:
                return None  # dropped: nothing to do
            source = a[1] if source is None else source
            a = objects[a[1]]
        args.append(a)
    made = next_handle[0]
    value = OPERATIONS[step[0]](*args)
    if source is not None and step[0] in TAKEN and isinstance(value, int) and value >= made:
        parents[value] = source
    return value


# The operations whose result is taken from their first object (for end_owner).
TAKEN = {"feature", "list_of_features", "registers", "factory_of", "stream_of", "pipeline_of", "pipeline_new",
         "pipeline_sink", "sink_buffer", "pipeline_retrieve", "stream_retrieve", "image", "view"}


def end():
    """The program's end: its threads stop, then what it holds goes, as at an interpreter's exit."""
    for t, stop in threads:
        stop.set()
    for t, stop in threads:
        t.join()
    # Every object still held is called once more: what the SDK ended under it shows here; again
    # once the acquisitions' own references went (what was taken from them must hold them).
    use_all()
    acquisitions.clear()
    gc.collect()
    use_all()
    objects.clear()
    gc.collect()


def use_all():
    for obj in list(objects.values()):
        try:
            use(obj)
        except Exception:
            pass


def main(step_seconds):
    faulthandler.enable()
    # The answers go to a descriptor of their own: what a step prints (Python's or the SDK's own
    # stdout) goes to stderr.
    out = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    out.write("ready\n")
    out.flush()
    for line in sys.stdin:
        step = json.loads(line)
        # A step that never ends prints every thread's stack and ends the process.
        faulthandler.dump_traceback_later(step_seconds, exit=True)
        if step[0] == "end":
            end()
            answer = {"value": None}
        else:
            try:
                answer = {"value": run(step)}
            except HeapBroken as e:
                print("program_worker: %s" % e, flush=True)
                os._exit(3)
            except Exception as e:  # refused: an answer like any other
                answer = {"raised": "%s: %s" % (type(e).__name__, e)}
        if unclear:
            print("program_worker: a thread's call was refused without a clear cause: %s" % unclear[:5], flush=True)
            os._exit(3)
        faulthandler.cancel_dump_traceback_later()
        out.write(json.dumps(answer, default=repr) + "\n")
        out.flush()
        if step[0] == "end":
            break


if __name__ == "__main__":
    main(float(sys.argv[1]))
