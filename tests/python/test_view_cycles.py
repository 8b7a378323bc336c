"""A buffer that keeps a numpy view of its own memory as an attribute is a cycle through the view:
the view shares the block of memory it is on and does not hold the buffer, so the buffer goes
with its last reference (or the collector), and the view keeps reading that memory. A buffer made
later at the same address starts with no views counted. A buffer that keeps a borrowed object of
its own (its image, raw or chunk data, parts) is a cycle through that object's hold of the buffer,
which the collector sees, and goes like any cycle."""
import gc
import weakref

import numpy
import pytest

import _tavro_python as native
import tavro_python as ky


def buffer_memory():
    b = ky.KyBuffer(ky.KyPayloadTypeImage)
    assert b.Alloc(64).IsOK()
    return b, lambda: b.GetDataPointer()


def image_memory():
    b = ky.KyBuffer(ky.KyPayloadTypeImage)
    image = native.KyBuffer_GetImage(b)
    assert native.KyImage_Alloc(image, 8, 4, native.KyPixelMono8) == native.KY_OK
    return b, lambda: native.IKyImage_GetDataPointer(native.KyBuffer_GetImage(b))


def chunk_memory():
    b = ky.KyBuffer(ky.KyPayloadTypeChunkData)
    assert b.Alloc(64).IsOK()
    native.KyBuffer_ResetChunks(b)
    assert native.KyBuffer_AddChunk(b, 5, b"abcd") == native.KY_OK
    return b, lambda: native.KyBuffer_GetChunkRawDataByID(b, 5)


def part_memory():
    b = ky.KyBuffer(ky.KyPayloadTypeMultiPart)
    mp = native.KyBuffer_GetMultiPartContainer(b)
    assert native.IKyMultiPartContainerWriter_AddImagePart(mp, ky.KyMultiPart2DImage, 8, 4,
                                                          ky.KyPixelMono8) == ky.KY_OK
    assert native.IKyMultiPartContainerWriter_AllocPart(mp, 0) == ky.KY_OK
    return b, lambda: native.IKyMultiPartSection_GetDataPointer(
        native.IKyMultiPartContainerReader_GetPart(native.KyBuffer_GetMultiPartContainer(b), 0))


KINDS = {"buffer": buffer_memory, "image": image_memory, "chunk": chunk_memory, "part": part_memory}


@pytest.mark.parametrize("kind", list(KINDS))
def test_a_buffer_that_keeps_its_own_view_is_collected(kind):
    b, view_of = KINDS[kind]()
    b.pixels = view_of()
    b.pixels[:] = 7
    gone = weakref.ref(b)
    pixels = b.pixels  # the program keeps the view too
    del b, view_of
    gc.collect()
    assert gone() is None, kind
    junk = [bytearray(n) for n in (32, 64, 256, 4096) for _ in range(64)]
    del junk
    assert numpy.frombuffer(pixels.tobytes(), numpy.uint8).tolist() == [7] * pixels.size
    # New buffers (at that address again, some of them) may change their memory at once.
    for _ in range(64):
        other = ky.KyBuffer(ky.KyPayloadTypeImage)
        assert other.Alloc(128).IsOK() and other.Free() is None
        del other


BORROWED = {
    "image": (ky.KyPayloadTypeImage, native.KyBuffer_GetImage),
    "raw data": (ky.KyPayloadTypeRawData, native.KyBuffer_GetRawData),
    "chunk data": (ky.KyPayloadTypeChunkData, native.KyBuffer_GetChunkData),
    "parts": (ky.KyPayloadTypeMultiPart, native.KyBuffer_GetMultiPartContainer),
}


@pytest.mark.parametrize("kind", list(BORROWED))
def test_a_buffer_that_keeps_a_borrowed_object_of_its_own_is_collected(kind):
    payload, borrow = BORROWED[kind]
    gone = []

    def cycle():
        b = ky.KyBuffer(payload)
        assert b.Alloc(64).IsOK()
        b.kept = borrow(b)
        assert b.kept is not None
        weakref.finalize(b, gone.append, "buffer")

    cycle()
    gc.collect()
    assert gone == ["buffer"], kind
    for _ in range(64):
        other = ky.KyBuffer(payload)
        assert other.Alloc(128).IsOK()
        assert borrow(other) is not None
        del other
