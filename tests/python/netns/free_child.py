"""A Free under way elsewhere, for test_holds.py: run in a child interpreter with a private
loopback network of its own, freed memory poisoned. Prints "outcome: ..." and exits 0 when the
Free waited, or was refused with a clear error, and every proxy of the freed object raises.

Usage: free_child.py CASE
  stream-under-its-loop      a thread loops KyStream_RetrieveBuffer(s, 1000) + QueueBuffer; the
                             main thread closes, then frees the stream (a few rounds)
  u3v-stream-under-its-loop  the same on a USB3 Vision stream whose camera is unplugged first
  call-in-held-free-OBJECT   the Free of OBJECT (stream, u3v-stream, device) is held once the
                             object is deleted, its interpreter lock released (tavro_testing's
                             HoldNextFree); another thread then calls on the object: ValueError
  device-in-cmd-link-write   KyDevice_Free of the device inside its OnCmdLinkWrite, reached by
                             a register write and by a feature write: refused with RuntimeError
  device-in-link-lost        KyDevice_Free of the callback's device inside OnLinkDisconnected;
                             the program's own proxy of it then raises ValueError
  device-in-link-lost-under-a-disconnect
                             the same while another thread's KyDevice_Disconnect of the device is
                             in progress (held where it counts): that Disconnect waits for the
                             callback's thread, so the Free must not wait for it; the Disconnect
                             ends, and the device is deleted as it leaves"""
import os
import random
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _tavro_python as native  # noqa: E402
import tavro_python as ky  # noqa: E402
import tavro_testing as testing  # noqa: E402
import exit_child  # noqa: E402
from source_helpers import DrawingDefaultSource  # noqa: E402

LOOPBACK_IP = "127.0.0.1"
GUID = "00B0C0D0E0F7"
WIDTH, HEIGHT = 64, 48
ROUNDS = 8
U3V_ROUNDS = 12  # a U3V stream freed under its loop crashed about one round in four
BOUND_S = 20
GONE = "the object is gone"


def queue_buffers(stream, size):
    buffers = []
    for _ in range(4):
        buffer = ky.KyBuffer(ky.KyPayloadTypeImage)
        assert buffer.Alloc(size).IsOK()
        assert native.KyStream_QueueBuffer(stream, buffer).GetCode() == ky.KY_PENDING
        buffers.append(buffer)
    return buffers


def loop_on(stream):
    """The usual acquisition loop on a thread of its own: (thread, frames seen, how it ended)."""
    seen, ended, work = [], [], []

    def loop():
        try:
            while True:
                r, buffer, operation = native.KyStream_RetrieveBuffer(stream, 1000)
                work.append(sum(range(random.randrange(3000))))  # the frame's processing, between calls
                if buffer is not None:
                    seen.append(operation.GetCode())
                    native.KyStream_QueueBuffer(stream, buffer)
        except ValueError as error:
            ended.append(str(error))

    thread = threading.Thread(target=loop)
    thread.start()
    return thread, seen, ended


def freed_under_its_loop(stream, controller, end_stream):
    """Frees the stream while its loop runs; the loop ends with ValueError, nothing crashes."""
    buffers = queue_buffers(stream, native.KyDevice_GetPayloadSize(controller))
    exit_child.start_acquisition(controller)
    thread, seen, ended = loop_on(stream)
    exit_child.wait_for(lambda: len(seen) >= 3)
    end_stream()
    native.KyStream_Free(stream)
    thread.join(BOUND_S)
    assert not thread.is_alive(), "the loop still runs"
    assert ended and GONE in ended[0], ended
    del buffers


def stream_under_its_loop():
    device = exit_child.soft_device(DrawingDefaultSource(WIDTH, HEIGHT, pace=0.002))
    r, controller = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    for _ in range(ROUNDS):
        r, stream = native.KyStream_CreateAndOpen(LOOPBACK_IP)
        assert r.IsOK(), str(r.GetDescription())
        ip, port = native.KyStreamGEV_GetLocalIPAddress(stream), native.KyStreamGEV_GetLocalPort(stream)
        assert native.KyDeviceGEV_SetStreamDestination(controller, ip, port).IsOK()
        freed_under_its_loop(stream, controller, lambda: native.KyStream_Close(stream))
        params = native.KyDevice_GetParameters(controller)
        assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStop").IsOK()
    native.KyDevice_Free(controller)
    assert native.KySoftDeviceGEV_Stop(device).IsOK()
    print("outcome: free waited")


def u3v_stream_under_its_loop():
    for _ in range(U3V_ROUNDS):
        assert testing.PlugSoftU3v(GUID, "PyFree-1", "PyFree", WIDTH, HEIGHT) == ky.KY_OK
        r, controller = native.KyDevice_CreateAndConnect(GUID)
        assert r.IsOK(), str(r.GetDescription())
        stream = ky.KyStreamU3V()
        assert native.KyStreamU3V_Open(stream, GUID).IsOK()
        freed_under_its_loop(stream, controller, lambda: testing.UnplugSoftU3v(GUID))
        native.KyDevice_Free(controller)
    print("outcome: free waited")


def call_in_held_free(obj, call, end, free):
    """Frees obj with the Free held where it deleted the object but has not taken the interpreter
    lock back; another thread calls on obj there, and must find it freed."""
    held, answers = [], []

    def call_there():
        try:
            held.append(testing.WaitFreeHeld(BOUND_S * 1000))
            answers.append("answered %r" % (call(obj),))
        except ValueError as error:
            answers.append(str(error))
        finally:
            testing.LetFreeGo()

    thread = threading.Thread(target=call_there)
    thread.start()
    testing.HoldNextFree()
    end()
    free(obj)
    thread.join(BOUND_S)
    assert not thread.is_alive(), "the call in the Free's window still runs"
    assert held == [True], "the Free was not held"
    assert answers and GONE in answers[0], answers


def retrieve(stream):
    return native.KyStream_RetrieveBuffer(stream, 1000)


def call_in_held_stream_free():
    device = exit_child.soft_device(DrawingDefaultSource(WIDTH, HEIGHT))
    r, stream = native.KyStream_CreateAndOpen(LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    call_in_held_free(stream, retrieve, lambda: native.KyStream_Close(stream), native.KyStream_Free)
    assert native.KySoftDeviceGEV_Stop(device).IsOK()
    print("outcome: freed in its window")


def call_in_held_u3v_stream_free():
    assert testing.PlugSoftU3v(GUID, "PyFree-1", "PyFree", WIDTH, HEIGHT) == ky.KY_OK
    stream = ky.KyStreamU3V()
    assert native.KyStreamU3V_Open(stream, GUID).IsOK()
    call_in_held_free(stream, retrieve, lambda: testing.UnplugSoftU3v(GUID), native.KyStream_Free)
    print("outcome: freed in its window")


def call_in_held_device_free():
    device = exit_child.soft_device(DrawingDefaultSource(WIDTH, HEIGHT))
    r, controller = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    call_in_held_free(controller, native.KyDevice_IsConnected, lambda: None, native.KyDevice_Free)
    assert native.KySoftDeviceGEV_Stop(device).IsOK()
    print("outcome: freed in its window")


class FreeingSink(ky.KyDeviceEventSink):
    """Frees a device from inside one of its callbacks and keeps what the Free answered."""

    def __init__(self, device):
        super().__init__()
        self.device = device
        self.answers = []

    def free(self, device):
        try:
            native.KyDevice_Free(device)
            self.answers.append("freed")
        except RuntimeError as error:
            self.answers.append(str(error))

    def OnCmdLinkWrite(self, transfer):
        self.free(self.device)

    def OnLinkDisconnected(self, device):
        self.free(device)


def device_in_cmd_link_write():
    device = exit_child.soft_device(DrawingDefaultSource(WIDTH, HEIGHT))
    r, controller = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    sink = FreeingSink(controller)
    assert native.KyDevice_RegisterEventSink(controller, sink).IsOK()
    params = native.KyDevice_GetParameters(controller)
    writes = [lambda: native.KyDeviceGEV_WriteRegister(controller, 0x0938, 3000),  # heartbeat time-out
              lambda: native.KyGenParameterArray_SetIntegerValue(params, "Width", WIDTH - 8)]
    for write in writes:
        answer = write()
        assert (answer if isinstance(answer, ky.KyResult) else answer[0]).IsOK()
        assert len(sink.answers) == 1 and "callback" in sink.answers[0], sink.answers
        sink.answers.clear()
        assert native.KyDevice_IsConnected(controller)  # refused: the device is whole
    assert native.KyDevice_UnregisterEventSink(controller, sink).IsOK()
    native.KyDevice_Free(controller)
    assert native.KySoftDeviceGEV_Stop(device).IsOK()
    print("outcome: free refused")


def device_in_link_lost():
    assert testing.PlugSoftU3v(GUID, "PyFree-1", "PyFree", WIDTH, HEIGHT) == ky.KY_OK
    r, device = native.KyDevice_CreateAndConnect(GUID)
    assert r.IsOK(), str(r.GetDescription())
    sink = FreeingSink(None)
    assert native.KyDevice_RegisterEventSink(device, sink).IsOK()
    assert testing.UnplugSoftU3v(GUID) == ky.KY_OK
    exit_child.wait_for(lambda: sink.answers)
    assert sink.answers == ["freed"], sink.answers
    for call in (native.KyDevice_IsConnected, native.KyDevice_Free):
        try:
            call(device)
        except ValueError as error:
            assert GONE in str(error), error
        else:
            raise AssertionError("the program's proxy of the freed device answered")
    print("outcome: proxies freed", flush=True)
    # The device's deletion may still run on its event thread (it goes with the callback's
    # argument) as the program ends: the end waits for it.


def device_in_link_lost_under_a_disconnect():
    assert testing.PlugSoftU3v(GUID, "PyFree-2", "PyFree", WIDTH, HEIGHT) == ky.KY_OK
    r, device = native.KyDevice_CreateAndConnect(GUID)
    assert r.IsOK(), str(r.GetDescription())
    sink = FreeingSink(None)
    assert native.KyDevice_RegisterEventSink(device, sink).IsOK()
    answers = []

    def disconnect():
        testing.HoldMyNextCall()
        answers.append(native.KyDevice_Disconnect(device).GetCode())

    disconnecting = threading.Thread(target=disconnect)
    disconnecting.start()
    assert testing.WaitCallHeld(BOUND_S * 1000), "the Disconnect was not held"
    assert testing.UnplugSoftU3v(GUID) == ky.KY_OK
    # The Disconnect goes on once the callback's Free answered, or after a bound if that Free
    # waits for it (the fault: the Disconnect then waits for the callback's thread for ever).
    answered = threading.Event()
    for _ in range(BOUND_S * 100):
        if sink.answers:
            break
        answered.wait(0.01)
    testing.LetCallGo()
    disconnecting.join(BOUND_S)
    if disconnecting.is_alive() or sink.answers != ["freed"]:
        print("the callback's Free and the Disconnect wait for each other: %s %s" % (sink.answers, answers),
              flush=True)
        os._exit(1)
    assert len(answers) == 1, answers
    try:
        native.KyDevice_IsConnected(device)
    except ValueError as error:
        assert GONE in str(error), error
    else:
        raise AssertionError("the program's proxy of the freed device answered")
    print("outcome: freed after the disconnect", flush=True)


if __name__ == "__main__":
    {"stream-under-its-loop": stream_under_its_loop, "u3v-stream-under-its-loop": u3v_stream_under_its_loop,
     "device-in-cmd-link-write": device_in_cmd_link_write, "device-in-link-lost": device_in_link_lost,
     "device-in-link-lost-under-a-disconnect": device_in_link_lost_under_a_disconnect,
     "call-in-held-free-stream": call_in_held_stream_free,
     "call-in-held-free-u3v-stream": call_in_held_u3v_stream_free,
     "call-in-held-free-device": call_in_held_device_free}[sys.argv[1]]()
