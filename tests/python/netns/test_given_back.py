"""A view taken of a buffer the program gave back (ReleaseBuffer) while the running pipeline
re-allocates that buffer on a thread of its own: the view either keeps the block its bytes lie in
(and reads it whole) or is refused with BufferError saying the buffer was given back, never a view
of freed memory. The pipeline's blocks change size back and forth, so that the buffer is
re-allocated again and again while another thread keeps taking views of it. A buffer retrieved
again after that works as before."""
import contextlib
import threading
import time

import pytest

import _tavro_python as native
import tavro_python as ky

import test_stream_multipart as multipart
from netns_helpers import soft_cameras
from stream_helpers import HEIGHT, PLAIN_CAMERA, PLAIN_IP, WIDTH, connect, start, stop

WAIT_MS = 10000
SIZES = (WIDTH * HEIGHT, 8 * WIDTH * HEIGHT)  # far enough apart that each change re-allocates
CHANGES = 96
GIVEN_BACK = "given back"


cameras = soft_cameras(*PLAIN_CAMERA)


multipart_camera = soft_cameras(*multipart.CAMERA)


@contextlib.contextmanager
def acquiring(ip, size=None):
    """A started pipeline of one buffer on a stream of the camera at ip, which streams meanwhile;
    done is set when it ends (a thread's signal)."""
    device = connect(ip)
    if ip == multipart.MULTIPART_IP:
        assert native.KyDeviceGEV_WriteRegister(device, multipart.SCCFG, multipart.MULTIPART_BIT).IsOK()
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, ip, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 1).IsOK()  # every block goes through the one buffer
    if size is not None:
        native.KyPipeline_SetBufferSize(pipeline, size)
    assert native.KyPipeline_Start(pipeline).IsOK()
    done = threading.Event()
    try:
        start(device, stream)
        yield pipeline, done
        stop(device)
    finally:
        done.set()
        native.KyPipeline_Stop(pipeline)
        native.KyDevice_Free(device)


def take_views(buffer, done, outcomes):
    """Takes views of the buffer's memory and image and reads each whole, until done."""
    takers = (native.KyBuffer_GetDataPointer,
              lambda b: native.IKyImage_GetDataPointer(native.KyBuffer_GetImage(b)))
    i = 0
    while not done.is_set():
        try:
            view = takers[i % 2](buffer)
            outcomes["read"] += len(view.tobytes())  # every byte, where ASan sees it
            del view
            outcomes["views"] += 1
        except BufferError as error:
            assert GIVEN_BACK in str(error)
            outcomes["refused"] += 1
        i += 1


def resized(pipeline, size):
    """Sets the pipeline's block size, again while a view of one of its buffers refuses it (the
    viewer drops it as soon as it runs: the sleep lets it run)."""
    for _ in range(10000):
        try:
            native.KyPipeline_SetBufferSize(pipeline, size)
            return
        except BufferError:
            time.sleep(0.001)
    pytest.fail("the pipeline's size was refused for good")


def re_allocated(pipeline, before, seconds=20):
    """Waits, busy, until the pipeline's one buffer comes out with a size other than before, giving
    back at once every block the pipeline puts out, so that every buffer goes round (its size is
    read while the program holds it); the bound only ends a hang."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        r, ready, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, 0)
        if ready is not None:
            size = native.KyBuffer_GetSize(ready)
            assert native.KyPipeline_ReleaseBuffer(pipeline, ready).IsOK()
            if size != before:
                return True
    return False


def test_views_of_a_buffer_given_back_race_no_reallocation(cameras):
    outcomes = {"views": 0, "refused": 0, "read": 0}
    with acquiring(PLAIN_IP, SIZES[0]) as (pipeline, done):
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and buffer is not None
        assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        viewer = threading.Thread(target=take_views, args=(buffer, done, outcomes))
        viewer.start()
        try:
            for change in range(CHANGES):
                before = SIZES[change % 2]
                resized(pipeline, SIZES[(change + 1) % 2])
                # The pipeline re-allocates the buffer as it next feeds it to the stream. The wait
                # keeps the interpreter lock busy, so that the viewer waits for it between reading
                # the buffer's memory and making its view: the re-allocation falls in between.
                assert re_allocated(pipeline, before)
        finally:
            done.set()
            viewer.join()
        assert outcomes["views"] > 0
        # Retrieved again, the buffer is the program's: its views are taken as before.
        for _ in range(2 * native.KyPipeline_GetBufferCount(pipeline)):
            r, again, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
            assert r.IsOK() and again is not None
            view = native.KyBuffer_GetDataPointer(again)
            assert view.size == native.KyBuffer_GetSize(again)
            del view
            assert native.KyPipeline_ReleaseBuffer(pipeline, again).IsOK()


# Calls on a buffer given back, and on what was borrowed from it while the program held it: the
# stream rewrites its chunk index every block and a re-allocation replaces its parts and image
# layout, so each raises BufferError until the buffer is retrieved again. Rows: (what, call).
GIVEN_BACK_CALLS = [
    ("chunk count", lambda b, image: native.KyBuffer_GetChunkCount(b)),
    ("chunk data by id", lambda b, image: native.KyBuffer_GetChunkRawDataByID(b, 0xA5A5A5A5)),
    ("chunk size by index", lambda b, image: native.KyBuffer_GetChunkSizeByIndex(b, 0)),
    ("payload size", lambda b, image: native.KyBuffer_GetPayloadSize(b)),
    ("parts", lambda b, image: native.KyBuffer_GetMultiPartContainer(b)),
    ("image width", lambda b, image: native.IKyImage_GetWidth(image)),
    ("image height", lambda b, image: native.IKyImage_GetHeight(image)),
    ("image pixel type", lambda b, image: native.IKyImage_GetPixelType(image)),
    ("image size", lambda b, image: native.IKyImage_GetImageSize(image)),
    ("image of a later GetImage", lambda b, image: native.IKyImage_GetWidth(native.KyBuffer_GetImage(b))),
    ("converted as a source", lambda b, image: converted(b)),
    ("its image converted", lambda b, image: converted(image)),
]


def converted(source):
    """source (a buffer or an image) converted into a new BGR8 buffer: the converter reads it."""
    out = native.new_KyBuffer()
    assert native.KyImage_Alloc(native.KyBuffer_GetImage(out), 1, 1, native.KyPixelBGR8) == native.KY_OK
    result, same = native.KyBufferConverter_Convert(native.new_KyBufferConverter(), source, out)
    assert result == native.KY_OK, str(native.KyResult_GetDescription(result))


def hammer(calls, done, outcomes):
    """Makes every call of calls ((what, call) pairs) on a buffer given back, until done."""
    while not done.is_set():
        for what, call in calls:
            try:
                call()
                outcomes["answered"] += 1
            except BufferError as error:
                assert GIVEN_BACK in str(error), what
                outcomes["refused"] += 1


def refused_while_streamed(pipeline, done, calls):
    """Each call raises BufferError, also while a thread makes them as the stream refills the
    buffer given back again and again."""
    for what, call in calls:
        with pytest.raises(BufferError, match=GIVEN_BACK):
            call()
    outcomes = {"answered": 0, "refused": 0}
    caller = threading.Thread(target=hammer, args=(calls, done, outcomes))
    caller.start()
    try:
        for _ in range(8):
            r, ready, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
            assert r.IsOK() and ready is not None
            assert native.KyPipeline_ReleaseBuffer(pipeline, ready).IsOK()
    finally:
        done.set()
        caller.join()
    assert outcomes["refused"] > 0


def test_calls_on_a_buffer_given_back_are_refused_until_retrieved_again(cameras):
    with acquiring(PLAIN_IP) as (pipeline, done):
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and buffer is not None
        image = native.KyBuffer_GetImage(buffer)
        assert native.IKyImage_GetWidth(image) == WIDTH
        assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        # Views of the buffer's memory and of its own image stay allowed: they take the memory's
        # block under the lock under which the pipeline replaces it.
        assert native.KyBuffer_GetDataPointer(buffer).size > 0
        assert native.IKyImage_GetDataPointer(image).size > 0
        refused_while_streamed(pipeline, done, [(what, lambda c=call: c(buffer, image)) for what, call in GIVEN_BACK_CALLS])
        # Retrieved again, the buffer is the program's: the old proxies work as before.
        r, again, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and again is not None and int(again.this) == int(buffer.this)
        for what, call in GIVEN_BACK_CALLS:
            call(buffer, image)
            call(again, native.KyBuffer_GetImage(again))
        assert native.IKyImage_GetWidth(image) == WIDTH
        assert native.KyPipeline_ReleaseBuffer(pipeline, again).IsOK()


# The same for a multi-part buffer's container, parts, a part's image and chunk data, and views of
# a part's memory (the parts go with a re-allocation). Rows: (what, call on (container, image
# part, its image, chunk data)).
GIVEN_BACK_PART_CALLS = [
    ("part count", lambda parts, part, image, chunks: parts.GetPartCount()),
    ("part", lambda parts, part, image, chunks: parts.GetPart(0)),
    ("part type", lambda parts, part, image, chunks: part.GetDataType()),
    ("part memory", lambda parts, part, image, chunks: part.GetDataPointer()),
    ("part's image", lambda parts, part, image, chunks: part.GetImage()),
    ("part image width", lambda parts, part, image, chunks: image.GetWidth()),
    ("part image memory", lambda parts, part, image, chunks: image.GetDataPointer()),
    ("chunk size by id", lambda parts, part, image, chunks: chunks.GetChunkSizeByID(multipart.FRAME_CHUNK_ID)),
    ("chunk count", lambda parts, part, image, chunks: chunks.GetChunkCount()),
]


def test_parts_of_a_buffer_given_back_are_refused_until_retrieved_again(multipart_camera):
    with acquiring(multipart.MULTIPART_IP, 1 << 20) as (pipeline, done):
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and operation.IsOK() and buffer is not None
        parts = buffer.GetMultiPartContainer()
        assert parts.GetPartCount() == 3
        part = parts.GetPart(0)
        taken = (parts, part, part.GetImage(), parts.GetPart(2).GetChunkData())
        for what, call in GIVEN_BACK_PART_CALLS:
            call(*taken)
        assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        refused_while_streamed(pipeline, done, [(what, lambda c=call: c(*taken)) for what, call in GIVEN_BACK_PART_CALLS])
        # Retrieved again, its parts answer as before.
        r, again, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and again is not None and int(again.this) == int(buffer.this)
        parts = again.GetMultiPartContainer()
        taken = (parts, parts.GetPart(0), parts.GetPart(0).GetImage(), parts.GetPart(2).GetChunkData())
        for what, call in GIVEN_BACK_PART_CALLS:
            call(*taken)
        assert taken[2].GetWidth() == multipart.WIDTH
        assert native.KyPipeline_ReleaseBuffer(pipeline, again).IsOK()
