"""Python objects that borrow from another keep it alive: views, images, parameter arrays and
features, buffers retrieved from a pipeline or a stream, discovery records, attached arrays. Each
case does what an ordinary program does (drops a reference, leaves a scope, calls Alloc or Find
again, frees its device) and then uses what it kept: a whole value or a clear Python error, never
freed memory. The program's own buffers queued without a reference stream whole frames (RTP, GigE
Vision over TCP, USB3 Vision); what the headers forbid (a use after Free, a second Free, Alloc or
Free of a queued buffer, a stream freed under its pipeline) is refused."""
import gc
import weakref

import numpy
import pytest

import _tavro_python as native
import tavro_python as ky

import netns_helpers
import test_soft_device_rtp as rtp
from netns_helpers import CAMERA_1, soft_cameras, wait_for
from source_helpers import DrawingDefaultSource, check_frame
from stream_helpers import PLAIN_CAMERA, PLAIN_IP, start, stop

CAMERA_IP = "10.10.1.2"
TCP_MAC, TCP_IP = "02:00:0a:0a:02:02", "10.10.2.2"
WAIT_MS = 10000


cameras = soft_cameras(*CAMERA_1, *PLAIN_CAMERA)


@pytest.fixture(scope="module", autouse=True)
def accept_local_sources():
    yield from netns_helpers.accept_local_sources("kyh2", "kyc2")


def new_buffer(size):
    b = ky.KyBuffer(ky.KyPayloadTypeImage)
    assert b.Alloc(size).IsOK()
    return b


# ----- The cases: each returns what it kept after dropping the owner, and the check of it.

def view_after_the_buffer_went():
    b = new_buffer(64)
    view = b.GetDataPointer()
    view[:] = 7
    del b
    gc.collect()
    view[3] = 9  # its memory is still the buffer's
    assert view.sum() == 63 * 7 + 9


def image_and_pixels_after_the_buffer_went():
    b = ky.KyBuffer(ky.KyPayloadTypeImage)
    image = native.KyBuffer_GetImage(b)
    assert native.KyImage_Alloc(image, 32, 16, ky.KyPixelMono8, 0, 0).IsOK()
    pixels = native.IKyImage_GetDataPointer(image)
    pixels[:] = 5
    del b
    gc.collect()
    assert (native.IKyImage_GetWidth(image), native.IKyImage_GetHeight(image)) == (32, 16)
    assert pixels.shape == (16, 32) and int(pixels.sum()) == 5 * 32 * 16


def alloc_again_under_a_view():
    b = new_buffer(64)
    view = b.GetDataPointer()
    with pytest.raises(BufferError):
        b.Alloc(4096)
    with pytest.raises(BufferError):
        b.Free()
    view[:] = 1  # the memory is where it was
    assert int(view.sum()) == 64
    del view
    assert b.Alloc(4096).IsOK() and b.GetDataPointer().shape == (4096,)


def parameter_array_of_a_device_gone_out_of_scope(cameras):
    def parameters():
        device = ky.KyDeviceGEV()
        assert native.KyDeviceGEV_Connect(device, CAMERA_IP).IsOK()
        return native.KyDevice_GetParameters(device)
    params = parameters()
    gc.collect()
    r, width = native.KyGenParameterArray_GetIntegerValue(params, "Width")
    assert r.IsOK() and width > 0
    assert native.KyGenParameterArray_Get(params, "Width") is not None


def parameters_and_feature_after_free(cameras):
    r, device = native.KyDevice_CreateAndConnect(CAMERA_IP)
    assert r.IsOK()
    params = native.KyDevice_GetParameters(device)
    width = native.KyGenParameterArray_Get(params, "Width")
    native.KyDevice_Free(device)
    # The device is disconnected; the array and the feature stay whole until they go.
    assert native.KyGenParameterArray_Get(params, "Width") is not None
    result = native.KyGenInteger_GetValue(width)
    assert isinstance(result, (list, tuple)) and isinstance(result[0], ky.KyResult)
    with pytest.raises(ValueError, match="gone"):
        native.KyDevice_IsConnected(device)


def pipeline_buffer_after_the_pipeline_went(cameras):
    device = native.KyDevice_CreateAndConnect(PLAIN_IP)[1]
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()
    start(device, stream)
    r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
    assert r.IsOK() and buffer is not None
    size = native.KyBuffer_GetSize(buffer)
    stop(device)
    assert native.KyPipeline_Stop(pipeline).IsOK()
    del pipeline, stream
    gc.collect()
    assert native.KyBuffer_GetSize(buffer) == size and native.KyBuffer_GetDataPointer(buffer).size == size
    native.KyDevice_Free(device)


def retrieved_buffer_after_the_list_went(cameras):
    device = native.KyDevice_CreateAndConnect(PLAIN_IP)[1]
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    buffers = [new_buffer(320 * 240) for _ in range(4)]
    for b in buffers:
        assert native.KyStream_QueueBuffer(stream, b).GetCode() == ky.KY_PENDING
    start(device, stream)
    r, buffer, operation = native.KyStream_RetrieveBuffer(stream, WAIT_MS)
    assert r.IsOK() and buffer is not None
    assert buffer in buffers
    stop(device)
    del buffers
    gc.collect()
    assert native.KyBuffer_GetSize(buffer) == 320 * 240
    pixels = native.IKyImage_GetDataPointer(native.KyBuffer_GetImage(buffer))
    assert pixels.size == 320 * 240
    assert native.KyStream_Close(stream).IsOK()
    native.KyDevice_Free(device)


def record_across_a_find_and_after_the_system(cameras):
    system = ky.KySystem()
    assert netns_helpers.find_until(system, lambda: system.GetDeviceCount() >= 1)
    info = system.GetDeviceInfo(0)
    serial = str(native.KyDeviceInfo_GetSerialNumber(info))
    interface = system.GetInterface(0)
    assert system.Find().IsOK()
    with pytest.raises(ReferenceError, match="a later Find replaced"):
        native.KyDeviceInfo_GetSerialNumber(info)
    with pytest.raises(ReferenceError, match="a later Find replaced"):
        native.KyInterface_GetName(interface)
    assert netns_helpers.find_until(system, lambda: system.GetDeviceCount() >= 1)
    info = system.GetDeviceInfo(0)
    serial = str(native.KyDeviceInfo_GetSerialNumber(info))
    del system
    gc.collect()
    assert str(native.KyDeviceInfo_GetSerialNumber(info)) == serial
    r, device = native.KyDevice_CreateAndConnect(info)
    assert r.IsOK(), str(r.GetDescription())
    native.KyDevice_Free(device)


def attached_array_nobody_else_holds():
    b = ky.KyBuffer(ky.KyPayloadTypeImage)
    assert native.KyBuffer_Attach(b, numpy.zeros(4096, numpy.uint8)).IsOK()
    gc.collect()
    view = b.GetDataPointer()
    view[:] = 3
    assert int(view.sum()) == 3 * 4096
    del view
    image = native.KyBuffer_GetImage(b)
    assert native.KyImage_Attach(image, numpy.zeros((16, 32), numpy.uint8), ky.KyPixelMono8).IsOK()
    gc.collect()
    pixels = native.IKyImage_GetDataPointer(image)
    pixels[:] = 2
    assert int(pixels.sum()) == 2 * 16 * 32
    del pixels
    given = native.KyImage_Detach(image)
    assert given.shape == (16, 32) and int(given.sum()) == 2 * 16 * 32


def raw_and_chunk_arrays_nobody_else_holds():
    for payload, attach, detach, use in (
            (ky.KyPayloadTypeRawData,
             lambda b, a: native.KyRawData_Attach(native.KyBuffer_GetRawData(b), a, 0),
             lambda b: native.KyRawData_Detach(native.KyBuffer_GetRawData(b)),
             lambda b: b.GetDataPointer().fill(5)),
            (ky.KyPayloadTypeChunkData,
             lambda b, a: native.KyChunkData_Attach(native.KyBuffer_GetChunkData(b), a),
             lambda b: native.KyChunkData_Detach(native.KyBuffer_GetChunkData(b)),
             lambda b: native.IKyChunkData_AddChunk(native.KyBuffer_GetChunkData(b), 9, b"\x05" * 8))):
        b = ky.KyBuffer(payload)
        array = numpy.zeros(4096, numpy.uint8)
        kept = weakref.ref(array)
        assert attach(b, array).IsOK()
        del array
        gc.collect()
        assert kept() is not None, payload  # the buffer holds the array it uses
        use(b)
        assert int(kept().sum()) >= 5 * 8
        given = detach(b)
        assert given.base is kept()
        del given
        gc.collect()
        assert kept() is None, payload  # let go of once detached
        assert attach(b, numpy.zeros(64, numpy.uint8)).IsOK()
        del b
        gc.collect()  # and with the buffer


def multipart_arrays_nobody_else_holds():
    b = ky.KyBuffer(ky.KyPayloadTypeMultiPart)
    mp = native.KyBuffer_GetMultiPartContainer(b)
    assert native.IKyMultiPartContainerWriter_AddImagePart(mp, ky.KyMultiPart2DImage, 8, 4,
                                                          ky.KyPixelMono8) == ky.KY_OK
    assert native.IKyMultiPartContainerWriter_AddChunkPart(mp, 64, 7) == ky.KY_OK
    kept = []
    for index in (0, 1):
        array = numpy.zeros(64, numpy.uint8)
        kept.append(weakref.ref(array))
        assert native.IKyMultiPartContainerWriter_AttachPart(mp, index, array) == ky.KY_OK
        del array
    gc.collect()
    assert kept[0]() is not None and kept[1]() is not None  # the buffer holds the arrays its parts use
    native.IKyMultiPartSection_GetDataPointer(native.IKyMultiPartContainerReader_GetPart(mp, 0))[:] = 4
    assert int(kept[0]().sum()) == 4 * 32
    assert b.Alloc(16).IsOK() and b.Free() is None  # the attached parts stay as they are
    gc.collect()
    assert kept[0]() is not None and kept[1]() is not None
    assert native.IKyMultiPartContainerWriter_AllocPart(mp, 0) == ky.KY_OK  # part 0 replaced
    gc.collect()
    assert kept[0]() is None and kept[1]() is not None
    assert b.Reset(ky.KyPayloadTypeMultiPart).IsOK()  # the parts reset
    gc.collect()
    assert kept[1]() is None
    assert native.IKyMultiPartContainerWriter_AddChunkPart(mp, 64, 7) == ky.KY_OK
    assert native.IKyMultiPartContainerWriter_AttachPart(mp, 0, numpy.zeros(64, numpy.uint8)) == ky.KY_OK
    del b, mp
    gc.collect()  # and with the buffer


def stream_parameters_after_free(cameras):
    r, stream = native.KyStream_CreateAndOpen(PLAIN_IP)
    assert r.IsOK(), str(r.GetDescription())
    params = native.KyStream_GetParameters(stream)
    native.KyStream_Free(stream)
    r, count = native.KyGenParameterArray_GetIntegerValue(params, "BlockCount")
    assert r.IsOK() and count == 0
    with pytest.raises(ValueError, match="gone"):
        native.KyStream_IsOpen(stream)


CASES = {
    "1-view-after-its-buffer": (view_after_the_buffer_went, False),
    "2-image-and-pixels-after-their-buffer": (image_and_pixels_after_the_buffer_went, False),
    "3-Alloc-again-under-a-view": (alloc_again_under_a_view, False),
    "4-parameters-of-a-device-out-of-scope": (parameter_array_of_a_device_gone_out_of_scope, True),
    "5-parameters-and-feature-after-KyDevice-Free": (parameters_and_feature_after_free, True),
    "6-pipeline-buffer-after-its-pipeline": (pipeline_buffer_after_the_pipeline_went, True),
    "7-retrieved-buffer-after-the-list": (retrieved_buffer_after_the_list_went, True),
    "8-record-across-a-Find-and-after-its-system": (record_across_a_find_and_after_the_system, True),
    "9-attached-array-nobody-else-holds": (attached_array_nobody_else_holds, False),
    "10-stream-parameters-after-KyStream-Free": (stream_parameters_after_free, True),
    "11-raw-and-chunk-arrays-nobody-else-holds": (raw_and_chunk_arrays_nobody_else_holds, False),
    "12-multipart-arrays-nobody-else-holds": (multipart_arrays_nobody_else_holds, False),
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_borrowed_object_outlives_what_it_came_from(request, case):
    run, needs_cameras = CASES[case]
    if needs_cameras:
        run(request.getfixturevalue("cameras"))
    else:
        run()


# ----- Buffers queued without a reference

FRAMES, QUEUED = 60, 24


def queue_unreferenced(stream, size):
    for _ in range(QUEUED):
        b = ky.KyBuffer(ky.KyPayloadTypeImage)
        assert b.Alloc(size).IsOK()
        assert native.KyStream_QueueBuffer(stream, b).GetCode() == ky.KY_PENDING
    del b
    gc.collect()


def retrieve_frames(stream, check, given_up=None):
    """FRAMES whole frames, each requeued; a first frame joined in its middle may come incomplete
    and is passed over, and so may a frame the device gave up: one for which given_up(buffer) holds."""
    numbers = []
    while len(numbers) < FRAMES:
        r, buffer, operation = native.KyStream_RetrieveBuffer(stream, WAIT_MS)
        assert r.IsOK(), str(r.GetDescription())
        if operation.IsOK():
            numbers.append(check(native.KyBuffer_GetImage(buffer)))
        else:
            assert not numbers or (given_up and given_up(buffer)), "block %d: %s" % (
                buffer.GetBlockID(), operation.GetDescription())
        assert native.KyStream_QueueBuffer(stream, buffer).GetCode() == ky.KY_PENDING
        del buffer
    return numbers


def test_unreferenced_queued_buffers_stream_whole_frames_over_rtp():
    source = rtp.DrawingSource()
    device = rtp.start_device(rtp.MAC, source, True)
    r, controller = native.KyDevice_CreateAndConnect(rtp.DEVICE_IP)
    assert r.IsOK(), str(r.GetDescription())
    try:
        stream = ky.KyStreamRTP()
        assert native.KyStreamRTP_Open(stream, rtp.DEVICE_IP).IsOK()
        queue_unreferenced(stream, rtp.FRAME_SIZE)
        dropped = netns_helpers.dropped_packets()
        assert native.KyDeviceGEV_WriteRegister(controller, rtp.ACQUISITION_START, 1).IsOK()

        def check(image):
            pixels = native.IKyImage_GetDataPointer(image)
            n = rtp.frame_number(pixels)
            assert numpy.array_equal(pixels, rtp.drawing(n)), "frame %d" % n
            return n
        numbers = retrieve_frames(stream, check, given_up=lambda buffer: True)
        # Each frame whole and drawn for its own number, in order. The device numbers the frames
        # it sends: each one between the first and the last taken that did not come whole came
        # with an error, found no queued buffer, or lost a packet that this network's kernel
        # counted dropped (a loaded machine may keep the receiver off the processor that long).
        assert all(a < b for a, b in zip(numbers, numbers[1:])), numbers
        missed = numbers[-1] - numbers[0] + 1 - len(numbers)
        counts = {name: native.KyGenParameterArray_GetIntegerValue(native.KyStream_GetParameters(stream), name)[1]
                  for name in ("ErrorCount", "FramesWithoutBuffer")}
        counts["packets dropped"] = netns_helpers.dropped_packets() - dropped
        assert missed <= sum(counts.values()), (missed, counts, numbers)
        assert native.KyStream_AbortQueuedBuffers(stream).IsOK()
        assert native.KyStream_Close(stream).IsOK()
    finally:
        native.KyDeviceGEV_WriteRegister(controller, rtp.ACQUISITION_STOP, 1)
        native.KyDevice_Free(controller)
        assert native.KySoftDeviceGEV_Stop(device).GetCode() == ky.KY_OK


def test_unreferenced_queued_buffers_stream_whole_frames_over_tcp():
    width, height = 200, 100
    source = DrawingDefaultSource(width, height)
    device = ky.KySoftDeviceGEV()
    assert native.KySoftDeviceGEV_SetTCPTransportEnabled(device, True).GetCode() == ky.KY_OK
    assert native.KySoftDeviceGEV_AddStream(device, source).GetCode() == ky.KY_OK
    assert native.KySoftDeviceGEV_Start(device, TCP_MAC).GetCode() == ky.KY_OK
    controller = ky.KyDeviceGEV()
    link = native.KyDevice_GetCommunicationParameters(controller)
    assert native.KyGenParameterArray_SetBooleanValue(link, "TCPTransport", True).IsOK()
    assert native.KyDeviceGEV_Connect(controller, TCP_IP).IsOK()
    params = native.KyDevice_GetParameters(controller)
    try:
        stream = ky.KyStreamGEV()
        stream_params = native.KyStream_GetParameters(stream)
        assert native.KyGenParameterArray_SetIntegerValue(stream_params, "DataReceiverType",
                                                          ky.KyDataReceiverTypeTCP).IsOK()
        assert native.KyStreamGEV_Open(stream, TCP_IP, 0).IsOK()
        queue_unreferenced(stream, width * height)
        ip, port = native.KyStreamGEV_GetLocalIPAddress(stream), native.KyStreamGEV_GetLocalPort(stream)
        assert native.KyDeviceGEV_SetStreamDestination(controller, ip, port).IsOK()
        assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStart").IsOK()
        numbers = retrieve_frames(
            stream, lambda image: check_frame(native.IKyImage_GetDataPointer(image), width, height, ky.KyPixelMono8))
        assert numbers == list(range(numbers[0], numbers[0] + FRAMES)), numbers
        assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStop").IsOK()
        assert native.KyStream_AbortQueuedBuffers(stream).IsOK()
        assert native.KyStream_Close(stream).IsOK()
    finally:
        native.KyDevice_Disconnect(controller)
        assert native.KySoftDeviceGEV_Stop(device).GetCode() == ky.KY_OK


def test_unreferenced_queued_buffers_stream_whole_frames_over_u3v():
    import tavro_testing as testing
    guid, width, height = "00B0C0D0E0F7", 64, 48
    assert testing.PlugSoftU3v(guid, "PyU3vOwn-1", "PyU3vOwnership", width, height) == ky.KY_OK
    try:
        system = ky.KySystem()
        assert system.Find().IsOK()
        records = [system.GetDeviceInfo(i) for i in range(system.GetDeviceCount())
                   if system.GetDeviceInfo(i).GetType() == ky.KyDeviceInfoTypeU3V]
        assert len(records) == 1
        r, stream = native.KyStream_CreateAndOpen(records[0])
        assert r.IsOK(), str(r.GetDescription())
        r, device = native.KyDevice_CreateAndConnect(records[0])
        assert r.IsOK(), str(r.GetDescription())
        queue_unreferenced(stream, width * height)
        params = native.KyDevice_GetParameters(device)
        assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStart").IsOK()
        x = numpy.arange(width, dtype=numpy.uint32)[numpy.newaxis, :]
        y = numpy.arange(height, dtype=numpy.uint32)[:, numpy.newaxis]

        def check(image):
            pixels = native.IKyImage_GetDataPointer(image)
            frame = native.KyImage_GetBuffer(image).GetBlockID() - 1
            assert numpy.array_equal(pixels, ((x + 3 * y + 5 * frame + ((x ^ y) >> 4)) % 256).astype(numpy.uint8))
            return frame
        # Like a camera, the device gives up a block whose transfer the host does not take within
        # 200 ms, which a loaded machine may cause without any fault of the receiver's: a frame may
        # come incomplete only when the device did not send it whole.
        numbers = retrieve_frames(stream, check,
                                  given_up=lambda buffer: not testing.SoftU3vSentWhole(guid, buffer.GetBlockID()))
        # Each frame whole and drawn for its own block id, in order.
        assert all(a < b for a, b in zip(numbers, numbers[1:])), numbers
        assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStop").IsOK()
        assert native.KyStream_AbortQueuedBuffers(stream).IsOK()
        native.KyStream_Free(stream)
        del params
        native.KyDevice_Free(device)
    finally:
        testing.UnplugSoftU3v(guid)


def test_queued_buffers_go_with_abort_close_and_the_stream(cameras):
    """The stream holds them while queued, and lets go of them on AbortQueuedBuffers, Close and its
    deletion (a new Open after a Close too)."""
    import weakref
    for end in ("abort", "close", "delete", "reopen"):
        stream = ky.KyStreamGEV()
        assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
        refs = []
        for _ in range(4):
            b = new_buffer(1024)
            refs.append(weakref.ref(b))
            assert native.KyStream_QueueBuffer(stream, b).GetCode() == ky.KY_PENDING
        del b
        gc.collect()
        assert all(r() is not None for r in refs), end
        if end == "abort":
            assert native.KyStream_AbortQueuedBuffers(stream).IsOK()
        elif end == "close":
            assert native.KyStream_Close(stream).IsOK()
        elif end == "delete":
            del stream
        else:
            # Closed and opened again: the stream forgot them.
            assert native.KyStream_Close(stream).IsOK()
            assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
            assert native.KyStream_QueueBuffer(stream, new_buffer(64)).GetCode() == ky.KY_PENDING
        assert wait_for(lambda: gc.collect() is not None and all(r() is None for r in refs)), end
        if end != "delete":
            assert native.KyStream_GetQueuedBufferCount(stream) == (1 if end == "reopen" else 0), end


# ----- Refusals of what the headers forbid

def test_a_freed_device_or_stream_refuses_use_and_a_second_free(cameras):
    r, device = native.KyDevice_CreateAndConnect(CAMERA_IP)
    assert r.IsOK()
    native.KyDevice_Free(device)
    with pytest.raises(ValueError, match="gone"):
        native.KyDevice_IsConnected(device)
    with pytest.raises(ValueError, match="gone"):
        native.KyDevice_Free(device)
    r, stream = native.KyStream_CreateAndOpen(PLAIN_IP)
    assert r.IsOK()
    native.KyStream_Free(stream)
    with pytest.raises(ValueError, match="gone"):
        native.KyStream_GetQueuedBufferCount(stream)
    with pytest.raises(ValueError, match="gone"):
        native.KyStream_Free(stream)


def test_the_memory_of_a_queued_buffer_stays(cameras):
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    b = new_buffer(1024)
    assert native.KyStream_QueueBuffer(stream, b).GetCode() == ky.KY_PENDING
    for change in (lambda: b.Free(), lambda: b.Alloc(64), lambda: b.Reset(),
                   lambda: native.KyImage_Free(b.GetImage())):
        with pytest.raises(BufferError, match="queued"):
            change()
    assert b.GetSize() == 1024
    assert native.KyStream_AbortQueuedBuffers(stream).IsOK()
    r, back, operation = native.KyStream_RetrieveBuffer(stream, WAIT_MS)
    assert r.IsOK() and back == b and operation.GetCode() == ky.KY_ABORTED
    b.Free()
    assert b.GetSize() == 0
    assert native.KyStream_Close(stream).IsOK()


def test_raw_and_chunk_memory_stays_under_its_views():
    b = ky.KyBuffer(ky.KyPayloadTypeRawData)
    raw = native.KyBuffer_GetRawData(b)
    assert native.KyRawData_Alloc(raw, 256, 0).IsOK()
    c = ky.KyBuffer(ky.KyPayloadTypeChunkData)
    chunks = native.KyBuffer_GetChunkData(c)
    assert native.KyChunkData_Alloc(chunks, 64).IsOK()
    assert native.IKyChunkData_AddChunk(chunks, 9, b"\x01" * 4).IsOK()
    m = ky.KyBuffer(ky.KyPayloadTypeMultiPart)
    mp = native.KyBuffer_GetMultiPartContainer(m)
    assert native.IKyMultiPartContainerWriter_AddImagePart(mp, ky.KyMultiPart2DImage, 8, 4,
                                                          ky.KyPixelMono8) == ky.KY_OK
    assert native.IKyMultiPartContainerWriter_AddChunkPart(mp, 64, 7) == ky.KY_OK
    assert native.IKyMultiPartContainerWriter_AllocAllParts(mp) == ky.KY_OK
    assert native.IKyMultiPartContainerWriter_AllocPart(mp, 0) == ky.KY_OK  # memory of its own
    section = native.IKyMultiPartContainerReader_GetPart(mp, 0)
    part_chunks = native.IKyMultiPartSection_GetChunkData(native.IKyMultiPartContainerReader_GetPart(mp, 1))
    assert native.IKyChunkData_AddChunk(part_chunks, 9, b"\x02" * 4).IsOK()
    views = [b.GetDataPointer(), native.IKyChunkData_GetChunkRawDataByID(chunks, 9),
             native.IKyMultiPartSection_GetDataPointer(section),
             native.IKyImage_GetDataPointer(native.IKyMultiPartSection_GetImage(section)),
             native.IKyChunkData_GetChunkRawDataByID(part_chunks, 9)]
    del section, part_chunks
    for change in (lambda: m.Alloc(16), lambda: m.Free(),
                   lambda: native.IKyMultiPartContainerWriter_AllocAllParts(mp),
                   lambda: native.IKyMultiPartContainerWriter_AllocPart(mp, 0),
                   lambda: native.IKyMultiPartContainerWriter_AttachPart(mp, 0, numpy.zeros(64, numpy.uint8)),
                   lambda: native.IKyMultiPartContainerWriter_Reset(mp),
                   lambda: native.KyRawData_Free(raw), lambda: native.KyRawData_Alloc(raw, 64, 0),
                   lambda: native.KyRawData_Attach(raw, numpy.zeros(64, numpy.uint8), 0),
                   lambda: native.KyRawData_Detach(raw), lambda: native.KyChunkData_Free(chunks),
                   lambda: native.KyChunkData_Alloc(chunks, 128), lambda: c.Alloc(128), lambda: c.Free(),
                   lambda: native.KyChunkData_Attach(chunks, numpy.zeros(64, numpy.uint8)),
                   lambda: native.KyChunkData_Detach(chunks)):
        with pytest.raises(BufferError, match="view"):
            change()
    assert b.GetSize() == 256 and c.GetSize() == 64
    assert bytes(views[1]) == b"\x01" * 4 and bytes(views[4]) == b"\x02" * 4
    views[2][:] = 6
    assert int(views[3].sum()) == 6 * 32 and m.GetSize() == 32 + 64
    del views
    assert native.IKyMultiPartContainerWriter_AllocPart(mp, 0) == ky.KY_OK
    m.Free()
    native.KyRawData_Free(raw)
    native.KyChunkData_Free(chunks)
    assert b.GetSize() == 0 and c.GetSize() == 0


def test_a_stream_freed_under_its_running_pipeline_leaves_it_to_stop_cleanly(cameras):
    device = native.KyDevice_CreateAndConnect(PLAIN_IP)[1]
    r, stream = native.KyStream_CreateAndOpen(PLAIN_IP)
    assert r.IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()
    ip = native.KyStreamGEV_GetLocalIPAddress(stream)
    port = native.KyStreamGEV_GetLocalPort(stream)
    assert native.KyDeviceGEV_SetStreamDestination(device, ip, port).IsOK()
    assert native.KyDeviceGEV_WriteRegister(device, 0x3FFF101C, 1).IsOK()
    r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
    assert r.IsOK() and buffer is not None
    assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
    native.KyStream_Free(stream)  # closes it; the pipeline still has it
    assert native.KyPipeline_Stop(pipeline).IsOK()
    del pipeline, buffer
    gc.collect()
    stop(device)
    native.KyDevice_Free(device)
