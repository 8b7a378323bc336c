"""The memory of a buffer is kept by its numpy views, and a buffer the SDK deletes on its own is
detached, beside the holds of test_holds.py. Each case is an ordinary program that keeps a view or
a buffer while the SDK re-allocates or deletes that buffer on a thread of its own, where no
BufferError can be raised: a pipeline whose blocks grew, a pipeline shrunk under a sink that kept
its buffers, a stream source that kept its buffers across its soft device's Stop and Start; and
the same for the parts of multi-part buffers (reset by the program, replaced by a block a stream
or pipeline received, deleted with their pipeline's buffers). A view must still read what the
buffer held (its memory lives as long as the view); a buffer that ended must raise ReferenceError
naming what ended it (run with MALLOC_PERTURB_ or ASan to see freed memory read)."""

import numpy
import pytest

import _tavro_python as native
import tavro_python as ky

import netns_helpers
from netns_helpers import soft_cameras, wait_for
from source_helpers import DrawingDefaultSource, drawing, frame_number, start_device
from stream_helpers import HEIGHT, PLAIN_CAMERA, PLAIN_IP, WIDTH, connect, drain, start, stop

WAIT_MS = 10000
LOOPBACK_MAC, LOOPBACK_IP = "00:00:00:00:00:00", "127.0.0.1"
STREAM_PORT = 50000  # nobody listens: the frames are not what these cases look at
MULTIPART_IP = "10.10.2.3"
MULTIPART_CAMERA = ["--adapter", "kyc2", "--ip", MULTIPART_IP, "--model", "PyPartMemory", "--serial", "PM0007",
                    "--width", str(WIDTH), "--height", str(HEIGHT), "--fps", "60", "--multipart"]
SCCFG = 0x0D24  # the stream channel's configuration: its multi-part bit
MULTIPART_BIT = 0x00000040


cameras = soft_cameras(*PLAIN_CAMERA)


multipart_camera = soft_cameras(*MULTIPART_CAMERA)


def churn():
    """As netns_helpers.churn, with blocks as large as the buffers' memory too."""
    netns_helpers.churn((64, 256, 4096, 65536, 1 << 17))


def read_whole(view):
    """The view's bytes, copied whole: a copy reads every byte, where ASan sees it."""
    return numpy.frombuffer(view.tobytes(), dtype=view.dtype).reshape(view.shape)


def still_holds(view, kept):
    """The view reads what it held when kept was copied."""
    assert read_whole(view).tolist() == kept.tolist()
    assert int(view.sum()) == int(kept.sum())


def still_a_drawing(view):
    """The view reads a frame a source drew (source_helpers.drawing), whichever it drew last."""
    height, width = view.shape
    assert read_whole(view).tolist() == drawing(width, height, frame_number(view)).tolist()


def still_received(view):
    """The view reads what a stream put there: softcam's pattern varies along every line (its
    last block may have been cut short by the buffer's size, so the frame is not compared),
    where freed memory, poisoned or taken again, reads as lines of one value."""
    whole = read_whole(view)
    assert all(len(set(line)) > 1 for line in whole.tolist())
    assert int(view.sum()) == int(whole.sum())


def ended(call, cause):
    with pytest.raises(ReferenceError, match=cause):
        call()


def retrieve(pipeline, width):
    """The next whole block of that width (released); its buffer."""
    deadline = 50
    while deadline:
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and buffer is not None, str(r.GetDescription())
        image = native.KyBuffer_GetImage(buffer)
        whole = operation.IsOK() and native.IKyImage_GetWidth(image) == width
        assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        if whole:
            return buffer
        deadline -= 1
    pytest.fail("no whole block %d pixels wide" % width)


# ----- The cases

def pipeline_grows_under_a_view(cameras):
    """The usual loop keeps the pixels of a buffer it released; the camera's blocks then grow, so
    the pipeline, left running, re-allocates its buffers on its own thread."""
    device = connect(PLAIN_IP)
    params = native.KyDevice_GetParameters(device)
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
    native.KyPipeline_SetBufferSize(pipeline, WIDTH * HEIGHT)
    assert native.KyPipeline_Start(pipeline).IsOK()
    try:
        start(device, stream)
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and buffer is not None
        pixels = native.IKyImage_GetDataPointer(native.KyBuffer_GetImage(buffer))
        raw = native.KyBuffer_GetDataPointer(buffer)
        assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        # A buffer given back is fed to the stream again: its views read what it receives next.
        stop(device)
        wider = WIDTH + 64
        assert native.KyGenParameterArray_SetIntegerValue(params, "Width", wider).IsOK()
        start(device, stream)
        # Every buffer of the pool goes round the grown stream, until the one given back comes out
        # re-allocated under the views (its size read while the program holds it): all but one
        # buffer are held at a time, so that the pool turns.
        count, grown, held = native.KyPipeline_GetBufferCount(pipeline), 0, []
        for _ in range(16 * count):
            r, again, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
            assert r.IsOK() and again is not None
            if int(again.this) == int(buffer.this):
                grown = native.KyBuffer_GetSize(again)
            held.append(again)
            if len(held) == count - 1 or grown >= wider * HEIGHT:
                for b in held:
                    assert native.KyPipeline_ReleaseBuffer(pipeline, b).IsOK()
                held = []
            if grown >= wider * HEIGHT:
                break
        del again
        stop(device)
        assert native.KyPipeline_Stop(pipeline).IsOK()
        assert grown >= wider * HEIGHT  # re-allocated under the views
        churn()
        still_received(pixels)
        still_received(raw.reshape(pixels.shape))
    finally:
        native.KyPipeline_Stop(pipeline)  # stopped already unless a step failed
        assert native.KyGenParameterArray_SetIntegerValue(params, "Width", WIDTH).IsOK()
        native.KyDevice_Free(device)


class KeepingSink(ky.KyPipelineEventSink):
    def __init__(self):
        super().__init__()
        self.kept = []

    def OnBufferCreated(self, pipeline, buffer):
        self.kept.append(buffer)


def pipeline_shrunk_under_a_sink():
    """A sink keeps every buffer the pipeline creates; the pipeline is then shrunk, and later
    deleted. Views of their memory were taken before."""
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, "127.0.0.1", 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    sink = KeepingSink()
    assert native.KyPipeline_RegisterEventSink(pipeline, sink).IsOK()
    assert native.KyPipeline_SetBufferCount(pipeline, 4).IsOK()
    native.KyPipeline_SetBufferSize(pipeline, 4096)
    assert native.KyPipeline_Start(pipeline).IsOK()  # the buffers are made and fed to the stream
    assert native.KyPipeline_Stop(pipeline).IsOK()
    assert len(sink.kept) == 4
    views = [native.KyBuffer_GetDataPointer(b) for b in sink.kept]
    for i, view in enumerate(views):
        view[:] = i + 1
    kept = [v.copy() for v in views]
    images = [native.KyBuffer_GetImage(b) for b in sink.kept]
    assert native.KyPipeline_SetBufferCount(pipeline, 1).IsOK()
    churn()
    alive = []
    for buffer in sink.kept:
        try:
            alive.append(native.KyBuffer_GetSize(buffer))
        except ReferenceError as error:
            assert "the pipeline deleted the buffer" in str(error)
    assert alive == [4096]
    for view, copy in zip(views, kept):
        still_holds(view, copy)
    # What was handed out on a deleted buffer ended with it; the buffer left holds its pipeline.
    gone = [b for b in sink.kept if not _usable(b)]
    for buffer in gone:
        ended(lambda: native.KyBuffer_GetImage(buffer), "the pipeline deleted the buffer")
    widths = []
    for image in images:
        try:
            widths.append(native.IKyImage_GetWidth(image))
        except ReferenceError as error:
            assert "the pipeline deleted the buffer" in str(error)
    assert len(widths) == 1
    del images
    assert native.KyPipeline_UnregisterEventSink(pipeline, sink).IsOK()
    del pipeline
    churn()
    assert [native.KyBuffer_GetSize(b) for b in sink.kept if _usable(b)] == [4096]
    sink.kept.clear()
    native.KyStream_Free(stream)


def _usable(buffer):
    try:
        native.KyBuffer_GetSize(buffer)
        return True
    except ReferenceError:
        return False


class KeepingSource(DrawingDefaultSource):
    """Keeps every buffer offered and a view of each image it drew, across Stop and Start."""

    def __init__(self):
        super().__init__(64, 48, buffers=3, pace=0.005)
        self.offered = []
        self.images = []
        self.views = []

    def QueueBuffer(self, buffer):
        self.offered.append(buffer)
        return DrawingDefaultSource.QueueBuffer(self, buffer)

    def RetrieveBuffer(self, notused):
        result, buffer = DrawingDefaultSource.RetrieveBuffer(self, notused)
        if buffer is not None and len(self.views) < 8:
            image = native.KyBuffer_GetImage(buffer)
            self.images.append(image)
            self.views.append(native.IKyImage_GetDataPointer(image))
        return result, buffer


def streamed(source, frames):
    """Runs a controller's acquisition until the source drew that many more frames."""
    r, device = native.KyDevice_CreateAndConnect(LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    params = native.KyDevice_GetParameters(device)
    assert native.KyDeviceGEV_SetStreamDestination(device, LOOPBACK_IP, STREAM_PORT).IsOK()
    until = source.frame + frames
    assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStart").IsOK()
    assert wait_for(lambda: source.frame >= until)
    assert native.KyGenParameterArray_ExecuteCommand(params, "AcquisitionStop").IsOK()
    native.KyDevice_Free(device)


def source_keeps_its_buffers_across_stop():
    source = KeepingSource()
    soft = start_device(source, LOOPBACK_MAC)
    try:
        streamed(source, 4)
    finally:
        assert native.KySoftDeviceGEV_Stop(soft).IsOK()
    first = list(source.offered)
    assert first and source.views
    churn()
    cause = "its stream source freed the buffer"
    for buffer in first:
        ended(lambda: native.KyBuffer_GetSize(buffer), cause)
        ended(lambda: native.KyBuffer_GetImage(buffer), cause)
    for image in source.images:
        ended(lambda: native.IKyImage_GetWidth(image), cause)
    for view in source.views:
        still_a_drawing(view)
    # Started again, the source gets new buffers; what it kept (its queue too) stays ended.
    assert native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK()
    try:
        streamed(source, 4)
    finally:
        assert native.KySoftDeviceGEV_Stop(soft).IsOK()
    ended(lambda: native.KyBuffer_GetSize(first[0]), cause)
    # The views hold the buffers, which hold the soft device, which holds the source: a cycle the
    # collector does not see yet.
    del source.views[:], source.images[:], source.offered[:]


# ----- Parts of a multi-part buffer: a part's memory of its own (AllocPart) is kept by its views
# as the buffer's memory is, and the part objects (a section, its image, JPEG and chunk views) live
# as long as their buffer: part i stays the same object across the parts being reset and every
# block received into the buffer, and describes whatever part i is now (none: a part without
# type, size or memory).

def multipart_device():
    device = connect(MULTIPART_IP)
    assert native.KyDeviceGEV_WriteRegister(device, SCCFG, MULTIPART_BIT).IsOK()
    return device


def part_objects(buffer):
    """Every part object of the buffer: per part, its section and its image, JPEG or chunk view."""
    parts = native.KyBuffer_GetMultiPartContainer(buffer)
    objects = []
    for i in range(native.IKyMultiPartContainerReader_GetPartCount(parts)):
        section = native.IKyMultiPartContainerReader_GetPart(parts, i)
        view = (native.IKyMultiPartSection_GetImage(section) or native.IKyMultiPartSection_GetJPEG(section)
                or native.IKyMultiPartSection_GetChunkData(section))
        objects.append((section, view))
    return objects


def describe(objects):
    """What the part objects answer, read whole: every call reaches the part's object."""
    seen = []
    for section, view in objects:
        data = native.IKyMultiPartSection_GetDataPointer(section)
        seen.append((native.IKyMultiPartSection_GetDataType(section), native.IKyMultiPartSection_GetSize(section),
                     native.IKyMultiPartSection_GetEffectiveSize(section), int(data.sum()), type(view).__name__))
        if isinstance(view, ky.IKyImage):
            seen.append((native.IKyImage_GetWidth(view), native.IKyImage_GetHeight(view),
                         native.IKyImage_GetPixelType(view)))
        elif isinstance(view, ky.IKyImageJPEG):
            seen.append((native.IKyImageJPEG_GetDataSize(view), native.IKyImageJPEG_GetFlag(view)))
        elif view is not None:
            seen.append((native.IKyChunkData_GetChunkLayoutID(view), native.IKyChunkData_GetChunkDataSize(view)))
    return seen


def own_parts(width=8, height=4):
    """A multi-part buffer of the program's whose image and chunk parts have memory of their own."""
    b = ky.KyBuffer(ky.KyPayloadTypeMultiPart)
    mp = native.KyBuffer_GetMultiPartContainer(b)
    assert native.IKyMultiPartContainerWriter_AddImagePart(mp, ky.KyMultiPart2DImage, width, height,
                                                          ky.KyPixelMono8) == ky.KY_OK
    assert native.IKyMultiPartContainerWriter_AddChunkPart(mp, 64, 7) == ky.KY_OK
    for index in (0, 1):
        assert native.IKyMultiPartContainerWriter_AllocPart(mp, index) == ky.KY_OK
    return b, mp


# What a part object answers once its part was reset.
EMPTIED = [(ky.KyMultiPartInvalid, 0, 0, 0, "IKyImage"), (0, 0, ky.KyPixelUndefined),
           (ky.KyMultiPartInvalid, 0, 0, 0, "IKyChunkData"), (0, 0)]


def parts_reset_by_the_program():
    """The program keeps its part objects and resets the parts (the writer's Reset, the buffer's
    Reset); later it adds parts again."""
    for reset in (lambda b, mp: native.IKyMultiPartContainerWriter_Reset(mp),
                  lambda b, mp: b.Reset(ky.KyPayloadTypeMultiPart)):
        b, mp = own_parts()
        objects = part_objects(b)
        assert describe(objects)[0] == (ky.KyMultiPart2DImage, 32, 32, 0, "IKyImage")
        reset(b, mp)
        churn()
        assert native.IKyMultiPartContainerReader_GetPartCount(mp) == 0
        assert describe(objects) == EMPTIED
        # Parts added again: part 0 is the same object, now the new part.
        assert native.IKyMultiPartContainerWriter_AddImagePart(mp, ky.KyMultiPart3DImage, 4, 2,
                                                              ky.KyPixelMono8) == ky.KY_OK
        assert native.IKyMultiPartContainerWriter_AllocPart(mp, 0) == ky.KY_OK
        assert describe(objects)[:2] == [(ky.KyMultiPart3DImage, 8, 8, 0, "IKyImage"), (4, 2, ky.KyPixelMono8)]
        assert int(native.IKyMultiPartContainerReader_GetPart(mp, 0).this) == int(objects[0][0].this)


def own_part_memory_under_a_received_block(camera):
    """Views of parts with memory of their own; the buffer is then queued on a stream, whose
    thread replaces its parts with those of the block it receives."""
    device = multipart_device()
    stream = ky.KyStreamGEV()
    assert stream.Open(MULTIPART_IP).IsOK()
    try:
        b, mp = own_parts(WIDTH, HEIGHT)
        assert b.Alloc(1 << 20).IsOK()  # room for a block; the parts keep their own memory
        views = [native.IKyMultiPartSection_GetDataPointer(section) for section, _ in part_objects(b)]
        for i, view in enumerate(views):
            view[:] = numpy.arange(view.size) * (i + 3) % 251
        kept = [v.copy() for v in views]
        assert native.KyStream_QueueBuffer(stream, b).GetCode() == ky.KY_PENDING
        start(device, stream)
        r, back, operation = native.KyStream_RetrieveBuffer(stream, WAIT_MS)
        assert r.IsOK() and back == b and operation.IsOK(), str(operation.GetDescription())
        stop(device)
        assert native.IKyMultiPartContainerReader_GetPartCount(mp) == 3  # the block's parts now
        churn()
        for view, copy in zip(views, kept):
            still_holds(view, copy)
        del back
    finally:
        drain(stream)
        assert stream.Close().IsOK()
        native.KyDevice_Free(device)


def pipeline_blocks_under_kept_parts(camera):
    """The usual loop keeps a buffer's part objects and views of its parts after ReleaseBuffer;
    the pipeline receives block after block into its buffers, each replacing a buffer's parts on
    the pipeline's thread; the pipeline then goes, deleting its buffers."""
    device = multipart_device()
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, MULTIPART_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 3).IsOK()
    assert native.KyPipeline_Start(pipeline).IsOK()
    try:
        start(device, stream)
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and operation.IsOK(), str(operation.GetDescription())
        objects = part_objects(buffer)
        views = [native.IKyMultiPartSection_GetDataPointer(section) for section, _ in objects]
        sizes = [v.size for v in views]
        assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        for _ in range(4 * native.KyPipeline_GetBufferCount(pipeline)):
            r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
            assert r.IsOK()
            assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        del buffer
        stop(device)
        assert native.KyPipeline_Stop(pipeline).IsOK()
        churn()
        # The buffer was given back: its part objects refuse every call until it is retrieved
        # again, and the views of their memory read on.
        for section, view in objects:
            with pytest.raises(BufferError, match="given back"):
                describe([(section, view)])
        # The views read what the buffer received since (its memory is the same block).
        still_received(views[0].reshape(HEIGHT, WIDTH))
        assert [read_whole(v).size for v in views] == sizes
        copies = [v.copy() for v in views]
        del pipeline  # and its buffers with it: the views do not keep it
        churn()
        cause = "the pipeline deleted the buffer"
        for section, view in objects:
            ended(lambda: native.IKyMultiPartSection_GetSize(section), cause)
            ended(lambda: native.IKyImage_GetWidth(view) if isinstance(view, ky.IKyImage)
                  else native.IKyImageJPEG_GetDataSize(view) if isinstance(view, ky.IKyImageJPEG)
                  else native.IKyChunkData_GetChunkLayoutID(view), cause)
        for view, copy in zip(views, copies):
            still_holds(view, copy)
    finally:
        native.KyDevice_Free(device)
        native.KyStream_Free(stream)


CASES = {
    "pipeline-grows-under-a-view": (pipeline_grows_under_a_view, "cameras"),
    "pipeline-shrunk-under-a-sink": (pipeline_shrunk_under_a_sink, None),
    "source-keeps-its-buffers-across-stop": (source_keeps_its_buffers_across_stop, None),
    "parts-reset-by-the-program": (parts_reset_by_the_program, None),
    "own-part-memory-under-a-received-block": (own_part_memory_under_a_received_block, "multipart_camera"),
    "pipeline-blocks-under-kept-parts": (pipeline_blocks_under_kept_parts, "multipart_camera"),
}


@pytest.mark.parametrize("case", list(CASES))
def test_buffer_memory_outlives_what_the_sdk_does(request, case):
    run, camera = CASES[case]
    if camera:
        run(request.getfixturevalue(camera))
    else:
        run()
