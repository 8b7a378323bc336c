"""A view taken of a buffer the program gave back (ReleaseBuffer) while the running pipeline
re-allocates that buffer on a thread of its own: the view either keeps the block its bytes lie in
(and reads it whole) or is refused with BufferError saying the buffer was given back, never a view
of freed memory. The pipeline's blocks change size back and forth, so that the buffer is
re-allocated again and again while another thread keeps taking views of it. A buffer retrieved
again after that works as before."""
import threading
import time

import pytest

import _tavro_python as native
import tavro_python as ky

from netns_helpers import SoftCameras
from stream_helpers import HEIGHT, PLAIN_IP, STREAM_CAMERAS, WIDTH, connect, start, stop

WAIT_MS = 10000
SIZES = (WIDTH * HEIGHT, 8 * WIDTH * HEIGHT)  # far enough apart that each change re-allocates
CHANGES = 96
GIVEN_BACK = "given back"


@pytest.fixture(scope="module")
def cameras():
    cams = SoftCameras(*STREAM_CAMERAS[:STREAM_CAMERAS.index("--adapter", 1)])
    yield cams
    cams.stop()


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
    device = connect(PLAIN_IP)
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 1).IsOK()  # every block goes through the one buffer
    native.KyPipeline_SetBufferSize(pipeline, SIZES[0])
    assert native.KyPipeline_Start(pipeline).IsOK()
    done = threading.Event()
    outcomes = {"views": 0, "refused": 0, "read": 0}
    try:
        start(device, stream)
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
        stop(device)
    finally:
        done.set()
        native.KyPipeline_Stop(pipeline)
        native.KyDevice_Free(device)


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
]


def hammer(buffer, image, done, outcomes):
    """Makes every call of the table on the buffer given back, until done."""
    while not done.is_set():
        for what, call in GIVEN_BACK_CALLS:
            try:
                call(buffer, image)
                outcomes["answered"] += 1
            except BufferError as error:
                assert GIVEN_BACK in str(error), what
                outcomes["refused"] += 1


def test_calls_on_a_buffer_given_back_are_refused_until_retrieved_again(cameras):
    device = connect(PLAIN_IP)
    stream = ky.KyStreamGEV()
    assert native.KyStreamGEV_Open(stream, PLAIN_IP, 0).IsOK()
    pipeline = ky.KyPipeline(stream)
    assert native.KyPipeline_SetBufferCount(pipeline, 1).IsOK()  # the buffer given back is the next one filled
    assert native.KyPipeline_Start(pipeline).IsOK()
    done = threading.Event()
    try:
        start(device, stream)
        r, buffer, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and buffer is not None
        image = native.KyBuffer_GetImage(buffer)
        assert native.IKyImage_GetWidth(image) == WIDTH
        assert native.KyPipeline_ReleaseBuffer(pipeline, buffer).IsOK()
        for what, call in GIVEN_BACK_CALLS:
            with pytest.raises(BufferError, match=GIVEN_BACK):
                call(buffer, image)
        # Views of the buffer's memory and of its own image stay allowed: they take the memory's
        # block under the lock under which the pipeline replaces it.
        assert native.KyBuffer_GetDataPointer(buffer).size > 0
        # A thread keeps calling while the stream fills the buffer again and again.
        outcomes = {"answered": 0, "refused": 0}
        caller = threading.Thread(target=hammer, args=(buffer, image, done, outcomes))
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
        # Retrieved again, the buffer is the program's: the old proxies work as before.
        r, again, operation = native.KyPipeline_RetrieveNextBuffer(pipeline, WAIT_MS)
        assert r.IsOK() and again is not None and int(again.this) == int(buffer.this)
        for what, call in GIVEN_BACK_CALLS:
            call(buffer, image)
            call(again, native.KyBuffer_GetImage(again))
        assert native.IKyImage_GetWidth(image) == WIDTH
        assert native.KyPipeline_ReleaseBuffer(pipeline, again).IsOK()
        stop(device)
    finally:
        done.set()
        native.KyPipeline_Stop(pipeline)
        native.KyDevice_Free(device)
