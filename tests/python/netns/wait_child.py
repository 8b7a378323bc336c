"""One blocking call that must end early, for test_holds.py: run in a child interpreter
with a private loopback network of its own, against an in-process soft device that does not
stream (so that every retrieve waits). Prints "outcome: ..." and exits 0 when the call ended as
it should and the objects were still usable after it.

Usage: wait_child.py CASE
  close-under-pipeline  KyStream_Close while another thread waits in KyPipeline_RetrieveNextBuffer
  free-under-pipeline   KyStream_Free, likewise
  free-during-calls     KyDevice_Free while another thread calls on the device without pause
  interrupt-pipeline    SIGINT while KyPipeline_RetrieveNextBuffer waits without a timeout
  interrupt-stream      SIGINT while KyStream_RetrieveBuffer waits without a timeout
  interrupt-discover    SIGINT while KySystem.DiscoverSessions listens for a minute
  interrupt-connect     SIGINT while KyDevice_CreateAndConnect waits for a device that never
                        answers (it gives up after its retries, 1.5 s)"""
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _tavro_python as native  # noqa: E402
import tavro_python as ky  # noqa: E402
import exit_child  # noqa: E402
from source_helpers import DrawingDefaultSource  # noqa: E402

LOOPBACK_IP = "127.0.0.1"
FOREVER = 0xFFFFFFFF
BOUND_S = 5  # far above the slice; an unfixed call waits for ever


def streaming():
    """The objects to keep (source, soft device, controller) and the stream aimed at the device."""
    source = DrawingDefaultSource(64, 48)
    device, controller, stream = exit_child.streaming(source)
    return [source, device, controller], stream


def started_pipeline(stream, controller):
    pipeline = ky.KyPipeline(stream)
    native.KyPipeline_SetBufferSize(pipeline, native.KyDevice_GetPayloadSize(controller))
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()
    return pipeline


def stream_goes(case):
    kept, stream = streaming()
    pipeline = started_pipeline(stream, kept[2])
    answers = []
    waiter = threading.Thread(target=lambda: answers.append(native.KyPipeline_RetrieveNextBuffer(pipeline, FOREVER)))
    waiter.start()
    if case == "close-under-pipeline":
        native.KyStream_Close(stream)
    else:
        native.KyStream_Free(stream)
    waiter.join(BOUND_S)
    assert not waiter.is_alive(), "the retrieve still waits"
    r, buffer, _ = answers[0]
    assert not r.IsOK() and buffer is None, str(r.GetDescription())
    # The pipeline stops as usual, and its retrieves answer at once.
    assert native.KyPipeline_Stop(pipeline).IsOK()
    assert native.KyPipeline_RetrieveNextBuffer(pipeline, FOREVER)[0].GetCode() == ky.KY_STATE_ERROR
    print("outcome: woken by", case.split("-")[0])


def free_during_calls():
    """Free waits for the call in progress; the caller's next call finds the device gone."""
    kept, stream = streaming()
    controller = kept[2]
    calls, ended = [], []

    def call_on():
        try:
            while True:
                r, _ = native.KyDeviceGEV_ReadRegister(controller, 0x0934)  # its GVCP capability
                calls.append(r.GetCode())
        except ValueError as error:
            ended.append(str(error))

    caller = threading.Thread(target=call_on)
    caller.start()
    while calls.count(ky.KY_OK) < 20 and caller.is_alive():
        time.sleep(0.001)
    native.KyDevice_Free(controller)
    caller.join(BOUND_S * 4)
    assert not caller.is_alive(), "the caller still calls"
    assert ended and "the object is gone" in ended[0], ended
    # Every call that began before the Free ended in full (a read answered, or refused as not
    # connected by a device disconnecting).
    assert set(calls) <= {ky.KY_OK, ky.KY_NOT_CONNECTED}, set(calls)
    print("outcome: free waited")


def interrupted(call, at_line):
    """Sends SIGINT once the main thread is at its call's line; gives the seconds until
    KeyboardInterrupt came out of the call."""
    # A child started in the background inherits SIGINT ignored, which Python then leaves as it
    # is: the interrupt needs Python's own handler.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main = threading.main_thread().ident
    sent = []

    def send():
        while True:
            # Inside the call's lambda, called from that line: the native call is under way.
            frame = sys._current_frames().get(main)
            caller = frame.f_back if frame is not None else None
            if caller is not None and frame.f_code.co_name == "<lambda>" and caller.f_lineno == at_line:
                break
            time.sleep(0.001)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    try:
        call()  # the line the sender waits for
    except KeyboardInterrupt:
        return time.monotonic() - sent[0]
    raise AssertionError("the call ended without KeyboardInterrupt")


CALL_LINE = next(number for number, line in enumerate(open(__file__), 1) if line.strip().startswith("call()"))


def interrupt_alone(case):
    """Calls that need no streaming device: then a soft device answers, and the same call works."""
    if case == "interrupt-discover":
        system = ky.KySystem()
        system.SetDetectionTimeout(60000)
        took = interrupted(lambda: native.KySystem_DiscoverSessions(system), CALL_LINE)
        system.SetDetectionTimeout(100)
        assert system.DiscoverSessions() == 0
    else:
        took = interrupted(lambda: native.KyDevice_CreateAndConnect("127.0.0.1"), CALL_LINE)
        # Far below the call's own end: the interrupt, not the retries, ended it.
        assert took < 1.0, took
        device = exit_child.soft_device(DrawingDefaultSource(64, 48))
        r, controller = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
        assert r.IsOK(), str(r.GetDescription())
        native.KyDevice_Free(controller)
        assert native.KySoftDeviceGEV_Stop(device).IsOK()
    assert took < BOUND_S, took
    print("outcome: interrupted")


def interrupt(case):
    if case in ("interrupt-discover", "interrupt-connect"):
        return interrupt_alone(case)
    kept, stream = streaming()
    controller = kept[2]
    if case == "interrupt-pipeline":
        pipeline = started_pipeline(stream, controller)
        took = interrupted(lambda: native.KyPipeline_RetrieveNextBuffer(pipeline, FOREVER), CALL_LINE)
        retrieve = lambda: native.KyPipeline_RetrieveNextBuffer(pipeline, 10000)  # noqa: E731
        give_back = lambda b: native.KyPipeline_ReleaseBuffer(pipeline, b).IsOK()  # noqa: E731
    else:
        buffers = []
        for _ in range(2):
            buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
            assert buffer.Alloc(native.KyDevice_GetPayloadSize(controller)).IsOK()
            assert native.KyStream_QueueBuffer(stream, buffer).GetCode() == ky.KY_PENDING
            buffers.append(buffer)
        took = interrupted(lambda: native.KyStream_RetrieveBuffer(stream), CALL_LINE)
        retrieve = lambda: native.KyStream_RetrieveBuffer(stream, 10000)  # noqa: E731
        give_back = lambda b: native.KyStream_QueueBuffer(stream, b).GetCode() == ky.KY_PENDING  # noqa: E731
    assert took < BOUND_S, took
    # Usable as after a timeout: frames come once the camera streams.
    params = native.KyDevice_GetParameters(controller)
    assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStart").IsOK()
    r, buffer, operation = retrieve()
    assert r.IsOK() and buffer is not None and operation.IsOK(), str(r.GetDescription())
    assert give_back(buffer)
    assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStop").IsOK()
    # The device may stop before its controller closes as the objects go: the controller's
    # farewell then waits out the answer time meant for a busy device, not five seconds a send.
    exit_child.answer_time_for_the_end(kept)
    print("outcome: interrupted")


if __name__ == "__main__":
    case = sys.argv[1]
    if case == "free-during-calls":
        free_during_calls()
    else:
        (interrupt if case.startswith("interrupt") else stream_goes)(case)
