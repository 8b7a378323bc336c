"""A program that ends while the kit runs, for test_exit.py: run in a child interpreter
with a private loopback network of its own. It starts one of three things that keep SDK threads
or a Python thread busy, waits until they are under way, prints "running" and then ends as
asked: by running off its end (exit code 0), by sys.exit(3), or by an exception (exit code 1).

Usage: exit_child.py SCENARIO ENDING
  SCENARIO: sink    a pipeline whose Python sink is called for every buffer
            source  a soft device whose Python source draws every frame
            daemon  a daemon thread looping KyStream_RetrieveBuffer / KyStream_QueueBuffer
  ENDING:   end | exit | raise

       exit_child.py LOGGER PATH
  A sink of the kit owns the text file PATH, open, and writes a line (LOGGED of them) per call;
  the program ends without closing it, so only the sink's finalization writes the lines out.
  LOGGER: pipeline          a pipeline sink, a line per frame, the pipeline running at the end
          pipeline-stopped  the same, the pipeline stopped before the end
          device            a device sink, a line per OnCmdLinkWrite (a register write each)"""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _tavro_python as native  # noqa: E402
import tavro_python as ky  # noqa: E402
from source_helpers import DrawingDefaultSource  # noqa: E402

LOOPBACK_MAC, LOOPBACK_IP = "00:00:00:00:00:00", "127.0.0.1"
WIDTH, HEIGHT = 160, 90
UNDER_WAY = 5  # calls into Python (or frames) seen before the program ends
WAIT_S = 60


class CountingSink(ky.KyPipelineEventSink):
    """Counts the buffers the pipeline's thread tells of, with a little Python work each."""

    def __init__(self, seen):
        super().__init__()
        self.seen = seen

    def OnBufferReady(self, pipeline):
        self.seen.append(sum(range(200)))


class CountingSource(DrawingDefaultSource):
    def __init__(self, seen):
        super().__init__(WIDTH, HEIGHT, pace=0)
        self.seen = seen

    def RetrieveBuffer(self, notused):
        self.seen.append(1)
        return DrawingDefaultSource.RetrieveBuffer(self, notused)


def wait_for(condition):
    event = threading.Event()
    for _ in range(WAIT_S * 100):
        if condition():
            return
        event.wait(0.01)
    raise SystemExit("never under way")


def soft_device(source):
    device = ky.KySoftDeviceGEV()
    assert native.KySoftDeviceGEV_AddStream(device, source).IsOK()
    started = native.KySoftDeviceGEV_Start(device, LOOPBACK_MAC)
    assert started.IsOK(), str(started.GetDescription())
    return device


def streaming(device_source):
    """The soft device, a controller aimed at an open stream and started, and the stream."""
    device = soft_device(device_source)
    # The camera lives in this process, which a loaded machine (several of these children at once)
    # may keep off the processor for longer than the default 3 x 500 ms: the controller waits as
    # long as only a hang would take.
    controller = ky.KyDeviceGEV()
    link = native.KyDevice_GetCommunicationParameters(controller)
    assert native.KyGenParameterArray_SetIntegerValue(link, "AnswerTimeout", 5000).IsOK()
    r = native.KyDeviceGEV_Connect(controller, LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    r, stream = native.KyStream_CreateAndOpen(LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    ip, port = native.KyStreamGEV_GetLocalIPAddress(stream), native.KyStreamGEV_GetLocalPort(stream)
    assert native.KyDeviceGEV_SetStreamDestination(controller, ip, port).IsOK()
    return device, controller, stream


def answer_time_for_the_end(kept):
    """At exit the soft device stops before its controller closes, so the controller's last writes
    (the message channel's and control's release) go unanswered and each waits out its answer time:
    the long one the connect needed would add half a minute to every run."""
    for each in kept:
        if isinstance(each, ky.KyDeviceGEV):
            link = native.KyDevice_GetCommunicationParameters(each)
            assert native.KyGenParameterArray_SetIntegerValue(link, "AnswerTimeout", 100).IsOK()


def start_acquisition(controller):
    params = native.KyDevice_GetParameters(controller)
    assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStart").IsOK()


def pipeline_with_sink(sink, count):
    """A soft device streaming its drawing into a started pipeline of count buffers that tells
    sink: (device, controller, stream, pipeline)."""
    device, controller, stream = streaming(DrawingDefaultSource(WIDTH, HEIGHT, pace=0.002))
    pipeline = ky.KyPipeline(stream)
    native.KyPipeline_SetBufferSize(pipeline, native.KyDevice_GetPayloadSize(controller))
    assert native.KyPipeline_SetBufferCount(pipeline, count).IsOK()
    assert native.KyPipeline_RegisterEventSink(pipeline, sink).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()
    start_acquisition(controller)
    return device, controller, stream, pipeline


def sink(kept):
    seen = []
    sink = CountingSink(seen)
    device, controller, stream, pipeline = pipeline_with_sink(sink, 8)
    kept += [device, controller, stream, pipeline, sink]
    wait_for(lambda: len(seen) >= UNDER_WAY)


def source(kept):
    seen = []
    device, controller, stream = streaming(CountingSource(seen))
    start_acquisition(controller)
    kept += [device, controller, stream]
    wait_for(lambda: len(seen) >= UNDER_WAY)


def daemon(kept):
    seen = []
    device, controller, stream = streaming(DrawingDefaultSource(WIDTH, HEIGHT, pace=0.002))
    buffers = []
    for _ in range(4):
        buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
        assert buffer.Alloc(native.KyDevice_GetPayloadSize(controller)).IsOK()
        queued = native.KyStream_QueueBuffer(stream, buffer)
        assert queued.GetCode() == ky.KY_PENDING, str(queued.GetDescription())
        buffers.append(buffer)
    start_acquisition(controller)

    def loop():
        # The usual acquisition loop: whatever a call answers, the next round goes on.
        while True:
            r, buffer, operation = native.KyStream_RetrieveBuffer(stream)
            if buffer is not None:
                seen.append(operation.GetCode())
                native.KyStream_QueueBuffer(stream, buffer)

    threading.Thread(target=loop, daemon=True).start()
    kept += [device, controller, stream, buffers]
    wait_for(lambda: len(seen) >= UNDER_WAY)


LOGGED = 20


class Log:
    """A text file open for the object's life: written out when the object is finalized."""

    def open_log(self, path):
        self.file = open(path, "w")
        self.lines = 0

    def log(self, what):
        if self.lines < LOGGED:
            self.lines += 1
            self.file.write("%s %d\n" % (what, self.lines))


class LoggingPipelineSink(ky.KyPipelineEventSink, Log):
    def __init__(self, path):
        super().__init__()
        self.open_log(path)

    def OnBufferReady(self, pipeline):
        self.log("frame")


class LoggingDeviceSink(ky.KyDeviceEventSink, Log):
    def __init__(self, path):
        super().__init__()
        self.open_log(path)

    def OnCmdLinkWrite(self, transfer):
        self.log("write")


def pipeline_logger(path, stopped):
    sink = LoggingPipelineSink(path)
    device, controller, stream, pipeline = pipeline_with_sink(sink, 4)
    while sink.lines < LOGGED:
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, 1000)
        if buffer is not None:
            native.KyPipeline_ReleaseBuffer(pipeline, buffer)
    if stopped:
        assert native.KyPipeline_Stop(pipeline).IsOK()
    return [device, controller, stream, pipeline]


def device_logger(path):
    device = soft_device(DrawingDefaultSource(WIDTH, HEIGHT))
    r, controller = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    sink = LoggingDeviceSink(path)
    assert native.KyDevice_RegisterEventSink(controller, sink).IsOK()
    for _ in range(LOGGED):
        assert native.KyDeviceGEV_WriteRegister(controller, 0x0938, 3000).IsOK()  # heartbeat time-out
    assert sink.lines == LOGGED
    return [device, controller]


def main(scenario, ending):
    kept = []
    {"sink": sink, "source": source, "daemon": daemon}[scenario](kept)
    answer_time_for_the_end(kept)
    print("running", flush=True)
    if ending == "exit":
        sys.exit(3)
    if ending == "raise":
        raise RuntimeError("the program ends by an exception")
    globals()["kept"] = kept  # still running when the interpreter finalizes


if __name__ == "__main__":
    loggers = {"pipeline": lambda path: pipeline_logger(path, False),
               "pipeline-stopped": lambda path: pipeline_logger(path, True), "device": device_logger}
    if sys.argv[1] in loggers:
        # The program keeps the kit's objects, not the sink: only the registration holds it.
        globals()["kept"] = loggers[sys.argv[1]](sys.argv[2])
        answer_time_for_the_end(globals()["kept"])
        print("running", flush=True)
    else:
        main(sys.argv[1], sys.argv[2])
