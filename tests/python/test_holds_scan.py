"""The module's holds, read from the wrapper SWIG generated: every wrapper that hands out an object on
memory it does not own holds the object it came from, every callback argument the SDK owns holds
its sink's owner (or is a copy), and every wrapper that takes a buffer the SDK may re-allocate
guards its memory. A function added later without one fails here unless it is an exception below,
with its reason."""
import os
import re

import pytest

WRAPPER = os.environ.get("KY_PYTHON_WRAPPER", "")

# Calls that make a borrowed object hold its source, or count a view of memory.
HOLDS = ("KyPy_HoldsItsSource(", "KyPy_BorrowedFrom(", "KyPy_HeldBy(", "KyPy_HeldView(", "KyPy_BufferMemoryView(",
         "KyPy_PartMemoryView(")

# Wrappers that hand out a borrowed object without a hold, each with its reason.
RESULT_EXCEPTIONS = {}

# Callback arguments handed over without a hold.
DIRECTOR_EXCEPTIONS = {
    "IKyStreamingChannelSource::RetrieveBuffer": "an out-value the override fills, not an object handed to it",
    "KyStreamingChannelSourceDefault::RetrieveBuffer": "an out-value the override fills, not an object handed to it",
}

# Wrappers that take a buffer (beyond their own object) without guarding its memory.
BUFFER_EXCEPTIONS = {
    "KyBufferConverterRGBFilter_WhiteBalance": "reads the image, never re-allocates it",
    "KyStream_QueueBuffer": "the stream fills the memory in place; a queued buffer refuses Alloc, Free and "
                            "every re-allocating call until it comes back",
    "IKyStreamingChannelSource_QueueBuffer": "the source's own buffer handed to the source's default, which keeps it",
    "IKyStreamingChannelSource_FreeBuffer": "the source's own buffer handed back to the source to delete",
    "KyStreamingChannelSourceDefault_FreeBuffer": "the source's own buffer handed back to the source to delete",
    "KyPipeline_ReleaseBuffer": "gives the buffer back to the pipeline, which refills it in place; with views "
                                "alive the buffer keeps holding the pipeline",
    "KyPipelineEventSink_OnBufferCreated": "the sink's default, which does nothing",
    "KyPipelineEventSink_OnBufferDeleted": "the sink's default, which does nothing",
}

# Calls that refuse (BufferError) what would move memory that views or a stream see.
GUARDS = ("KyPy_MemoryMayChange(", "KyPy_ConversionMayTake(", "KyPy_PipelineMemoryMayChange(")

BORROWED = re.compile(r"SWIG_NewPointerObj\((.*?),\s*(SWIGTYPE_p_\w+)\s*,\s*([^;]*?)\);")
OWNED = ("SWIG_POINTER_OWN", "SWIG_POINTER_NEW", "new_flags")  # new_flags: SWIG's OUTPUT object it made


@pytest.fixture(scope="module")
def wrapper():
    if not os.path.isfile(WRAPPER):
        pytest.fail("KY_PYTHON_WRAPPER names no generated wrapper: %r" % WRAPPER)
    with open(WRAPPER, encoding="utf-8") as f:
        return f.read()


def bodies(text, head):
    """(name, body) of each function whose first line matches head."""
    for m in re.finditer(head, text, re.M):
        yield m.group(1), text[m.end():text.find("\n}\n", m.end())]


def wrappers(text):
    return bodies(text, r"^SWIGINTERN PyObject \*_wrap_(\w+)\(")


def borrowed_results(text):
    """Wrappers that hand out a borrowed object and hold nothing (or have no object to hold)."""
    found = {}
    for name, body in wrappers(text):
        types = [m.group(2) for m in BORROWED.finditer(body) if not any(o in m.group(3) for o in OWNED)]
        if not types:
            continue
        has_source = re.search(r"SWIG_ConvertPtr\w*\(swig_obj\[0\],", body) is not None
        if not (has_source and any(h in body for h in HOLDS)):
            found[name] = types
    return found


def unheld_director_arguments(text):
    """Callback arguments that are neither a copy nor held; a text must come as a str, never a KyString."""
    found = {}
    for name, body in bodies(text, r"^\S.*SwigDirector_(\w+::\w+)\(.*\{$"):
        for m in re.finditer(r"(obj\d+) = SWIG_NewPointerObj\((.*?),\s*(SWIGTYPE_p_\w+)\s*,\s*([^;]*?)\);", body):
            text_object = m.group(3) == "SWIGTYPE_p_KyString"
            held = "SWIG_POINTER_OWN" in m.group(4) or "KyPy_DirectorArgHeld(%s," % m.group(1) in body
            if text_object or not held:
                found.setdefault(name, []).append(m.group(3))
    return found


def unguarded_buffers(text):
    found = {}
    for name, body in wrappers(text):
        for m in re.finditer(r"arg(\d+) = reinterpret_cast< (KyBuffer|KyImage|IKyImage) \* >", body):
            if m.group(1) != "1" and not any(guard in body for guard in GUARDS):
                found.setdefault(name, []).append(m.group(2))
    return found


@pytest.mark.parametrize("scan, exceptions", [
    (borrowed_results, RESULT_EXCEPTIONS),
    (unheld_director_arguments, DIRECTOR_EXCEPTIONS),
    (unguarded_buffers, BUFFER_EXCEPTIONS),
], ids=["borrowed results", "callback arguments", "buffers re-allocated"])
def test_every_borrowed_object_is_held(wrapper, scan, exceptions):
    found = scan(wrapper)
    assert sorted(set(found) - set(exceptions)) == [], "no hold: %s" % {k: found[k] for k in set(found) - set(exceptions)}
    # An exception that no longer applies leaves the list.
    assert sorted(set(exceptions) - set(found)) == []


def test_the_scan_sees_the_holds(wrapper):
    # The patterns still match what SWIG writes: the wrappers the rule covers are there to be read.
    held = [name for name, body in wrappers(wrapper) if "KyPy_HoldsItsSource(" in body]
    assert "IKySoftDeviceGEV_GetRegisterMap" in held and "KyDevice_GetCommunicationParameters" in held
    assert "KySessionInfo_mName_get" in held and "KyGenParameterArray_GetInteger" in held
    directors = dict(bodies(wrapper, r"^\S.*SwigDirector_(\w+::\w+)\(.*\{$"))
    assert "KyPipelineEventSink::OnBufferCreated" in directors
    assert "KyPy_TextArgument(" in directors["IKySoftDeviceGEVEventSink::OnApplicationConnect"]
