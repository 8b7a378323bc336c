"""The module's holds, read from the wrapper SWIG generated: every wrapper that hands out an object on
memory it does not own (a proxy or a numpy view, made in its own body or by a helper it calls)
holds the object it came from, every callback argument the SDK owns holds its sink's owner (or is
a copy), and every wrapper that takes a buffer the SDK may re-allocate guards its memory. A
function added later without one fails here unless it is an exception below, with its reason; the
self-check takes out one hold of each kind and sees the scan fail."""
import os
import re

import pytest

WRAPPER = os.environ.get("KY_PYTHON_WRAPPER", "")

# Calls that make a borrowed proxy hold its source, and calls that make a view hold (or count) the
# memory's owner. A wrapper holds as many of each as it makes.
PROXY_HOLDS = ("KyPy_HoldsItsSource(", "KyPy_BorrowedFrom(", "KyPy_HeldBy(")
VIEW_HOLDS = ("KyPy_HeldView(", "KyPy_BufferMemoryView(", "KyPy_PartMemoryView(", "KyPy_ViewOn(")
HOLDS = PROXY_HOLDS + VIEW_HOLDS

# The one function of each kind that makes a borrowed object: SWIG_NewPointerObj a proxy (owned
# when its flags say so), KyPy_ArrayView a numpy view (held when given an owner). A helper of the
# module (KyPy_...) that calls one and does not hold what it made is a maker too: its callers make.
PROXY = re.compile(r"SWIG_NewPointerObj\(([^;]*)\)\s*[;,)]")
UNHELD_VIEW = re.compile(r"KyPy_ArrayView\([^;]*,\s*NULL\)")
# numpy's and Python's calls that make a view of memory: only KyPy_ArrayView may call them.
RAW_VIEW = re.compile(r"\bPyArray_(?:New|NewFromDescr|SimpleNewFromData)\(|\bPyMemoryView_From(?:Memory|Buffer)\(")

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
    "KyPipeline_ReleaseBuffer": "gives the buffer back to the pipeline, which refills it in place; views of its "
                                "memory share the memory's block",
    "KyPipelineEventSink_OnBufferCreated": "the sink's default, which does nothing",
    "KyPipelineEventSink_OnBufferDeleted": "the sink's default, which does nothing",
}

# Calls that refuse (BufferError) what would move memory that views or a stream see.
GUARDS = ("KyPy_MemoryMayChange(", "KyPy_ConversionMayTake(", "KyPy_PipelineMemoryMayChange(")

OWNED = ("SWIG_POINTER_OWN", "SWIG_POINTER_NEW", "new_flags")  # new_flags: SWIG's OUTPUT object it made
HOLD_FUNCTIONS = {h[:-1] for h in HOLDS} | {"KyPy_ArrayView"}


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


def definitions(text):
    """(name, body) of every function and struct defined at the file's top level: its head starts
    at column 0, its body ends at the first closing brace there. A director's method is named
    SwigDirector_Class::Method; the specializations of a template share their name."""
    for m in re.finditer(r"^([A-Za-z_][^;{}#/]*?)\{[ \t]*$", text, re.M):
        head = m.group(1)
        struct = re.search(r"\bstruct\s+(\w+)", head)
        call = re.search(r"(\w+(?:::\w+)?)\s*\(", head)
        if struct or call:
            yield (struct or call).group(1), text[m.end():text.find("\n}", m.end())]


def count(body, calls):
    return sum(body.count(c) for c in calls)


def made(body, makers):
    """(proxies, views) that the body makes: by the two functions, and by calls of makers."""
    proxies = sum(1 for m in PROXY.finditer(body) if not any(o in m.group(1) for o in OWNED))
    views = len(UNHELD_VIEW.findall(body))
    if makers:
        calls = re.compile(r"\b(%s)\s*(?:<[^;()]*>\s*::\s*\w+\s*)?\(" % "|".join(sorted(makers)))
        for call in calls.finditer(body):
            proxy, view = makers[call.group(1)]
            proxies, views = proxies + proxy, views + view
    return proxies, views


def makers_of(functions):
    """The module's helpers that give a borrowed object they do not hold, each with whether it makes
    a proxy and a view (one object a call, whichever way it is made), through each other."""
    helpers = {}
    for name, body in functions:
        if name.startswith("KyPy_") and name not in HOLD_FUNCTIONS:
            helpers[name] = helpers.get(name, "") + "\n" + body
    makers = {}
    while True:
        found = {}
        for name, body in helpers.items():
            proxies, views = made(body, {k: v for k, v in makers.items() if k != name})
            proxies -= count(body, PROXY_HOLDS)
            views -= count(body, VIEW_HOLDS)
            if proxies > 0 or views > 0:
                found[name] = (int(proxies > 0), int(views > 0))
        if found == makers:
            return makers
        makers = found


def borrowed_results(text):
    """Wrappers that make more borrowed proxies or views than they hold, or make one with nothing to
    hold (no object argument); and any other place that makes one but the two functions' own
    callers (a wrapper, a director, a helper of the module)."""
    functions = list(definitions(text))
    makers = makers_of(functions)
    found = {}
    for name, body in functions:
        if name.startswith("_wrap_"):
            proxies, views = made(body, makers)
            if not proxies and not views:
                continue
            has_source = re.search(r"SWIG_ConvertPtr\w*\(swig_obj\[0\],", body) is not None
            if not has_source or proxies > count(body, PROXY_HOLDS) or views > count(body, VIEW_HOLDS):
                found[name[len("_wrap_"):]] = {"proxies": proxies, "views": views, "holds": count(body, HOLDS)}
        elif name != "KyPy_ArrayView" and not name.startswith("SwigDirector_"):
            outside = not name.startswith("KyPy_") and any(
                not any(o in m.group(1) for o in OWNED) for m in PROXY.finditer(body))
            if outside or RAW_VIEW.search(body):
                found[name] = "makes a borrowed object outside SWIG_NewPointerObj's and KyPy_ArrayView's callers"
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


def call_span(text, start):
    """The end of the call whose opening parenthesis is at start, and where its first argument ends."""
    depth, first = 0, None
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return i + 1, first if first is not None else i
        elif c == "," and depth == 1 and first is None:
            first = i
    raise ValueError("no end of the call at %d" % start)


def without_hold(text, function, hold):
    """The wrapper text with every call of hold inside function's definition taken out: a statement
    goes, a call that gives a value gives its first argument instead."""
    m = re.search(r"^[A-Za-z_][^;{}#/]*?\b%s\(" % re.escape(function), text, re.M)
    assert m, "no function %s" % function
    end = text.find("\n}", m.end())
    body = text[m.end():end]
    pieces, at = [], 0
    for call in re.finditer(r"\b%s\(" % re.escape(hold), body):
        if call.start() < at:
            continue
        close, first = call_span(body, call.end() - 1)
        line_start = body.rfind("\n", 0, call.start()) + 1
        statement = body[line_start:call.start()].strip() == "" and body[close:close + 1] == ";"
        if statement:
            pieces.append(body[at:line_start])
            at = close + 1
        else:
            pieces.append(body[at:call.start()] + body[call.end():first])
            at = close
    assert pieces, "%s calls no %s" % (function, hold)
    return text[:m.end()] + "".join(pieces) + body[at:] + text[end:]


# Each kind of borrowed object: the function whose hold is taken out, the hold, and the wrapper the
# scan must then name.
SELF_CHECK = {
    "a borrowed result": ("_wrap_IKySoftDeviceGEV_GetRegisterMap", "KyPy_HoldsItsSource",
                          "IKySoftDeviceGEV_GetRegisterMap"),
    "a feature made as its own kind": ("_wrap_KyGenParameterArray_Get__SWIG_0", "KyPy_HoldsItsSource",
                                       "KyGenParameterArray_Get__SWIG_0"),
    "an out-value": ("_wrap_KyBufferConverter_Convert__SWIG_0", "KyPy_HeldBy", "KyBufferConverter_Convert__SWIG_0"),
    "a system's device record": ("_wrap_KySystem_GetDeviceInfo", "KyPy_BorrowedFrom", "KySystem_GetDeviceInfo"),
    "a buffer retrieved from a stream": ("KyPy_RetrievedBuffer", "KyPy_BorrowedFrom", "KyStream_RetrieveBuffer__SWIG_0"),
    "a buffer retrieved from a pipeline": ("_wrap_KyPipeline_RetrieveNextBuffer__SWIG_0", "KyPy_BorrowedFrom",
                                           "KyPipeline_RetrieveNextBuffer__SWIG_0"),
    "a buffer's numpy view": ("_wrap_KyBuffer_GetDataPointer__SWIG_0", "KyPy_BufferMemoryView",
                              "KyBuffer_GetDataPointer__SWIG_0"),
    "an image's numpy view": ("_wrap_IKyImage_GetDataPointer__SWIG_0", "KyPy_BufferMemoryView",
                              "IKyImage_GetDataPointer__SWIG_0"),
    "a part's numpy view": ("_wrap_IKyImageJPEG_GetDataPointer__SWIG_0", "KyPy_PartMemoryView",
                            "IKyImageJPEG_GetDataPointer__SWIG_0"),
    "a chunk's numpy view": ("_wrap_IKyChunkData_GetChunkRawDataByIndex", "KyPy_HeldView",
                             "IKyChunkData_GetChunkRawDataByIndex"),
}


@pytest.mark.parametrize("kind", list(SELF_CHECK))
def test_removing_a_hold_fails_the_scan(wrapper, kind):
    function, hold, named = SELF_CHECK[kind]
    assert named in borrowed_results(without_hold(wrapper, function, hold))


def test_a_view_made_past_the_one_function_fails_the_scan(wrapper):
    made = "return KyPy_ArrayView(data, nd, dims, typenum, NULL);"
    assert made in wrapper
    found = borrowed_results(wrapper.replace(made, "return PyArray_SimpleNewFromData(nd, dims, typenum, data);"))
    assert "KyPy_MemoryView" in found
