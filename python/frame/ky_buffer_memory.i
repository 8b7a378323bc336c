// Buffer memory, lent to the program through holds (ky_borrowed.i):
// - a view of a buffer's own memory (its memory, chunk area, a part's memory of its own) shares
//   its block (KyBuffer::ShareMemory) and refers to no Python object, so that a buffer keeping its
//   own view is no cycle: when the SDK re-allocates or deletes the buffer on a thread of its own
//   (a pipeline whose blocks grew, or shrunk; a block received that replaces the parts; a
//   source's buffers freed as its soft device stops), the view keeps the old block, and the
//   buffer's proxies (and its parts') raise ReferenceError once the SDK announced its end
//   (ky_ended.i). The SDK shares a block under the lock under which it replaces it: a view taken
//   of a buffer given back, while the pipeline re-allocates it, keeps the block its bytes lie in
//   or raises BufferError;
// - while views of a buffer's memory are alive, or the buffer is queued on a stream, whatever
//   would change or free that memory (Alloc, Free, Attach, Detach, Reset) raises BufferError, as
//   numpy refuses to resize an array that is referenced;
// - the program's own queued buffers are held by their stream (entries of KyPy_Queued() below,
//   per stream) until a retrieve hands them back, whose borrowed object then holds the program's
//   own; AbortQueuedBuffers and Close let go of them when no retrieve waits on the stream
//   (weakly held from then on: the SDK takes a deleted queued buffer out of the stream, and a
//   retrieve still finds the program's object while it lives), a new Open lets go of those the
//   stream forgot, and the stream's deletion of all;
// - an array attached to a buffer or its image is held by the buffer (an AttachedArray entry)
//   until Detach, Free, Alloc, Reset, another Attach or the buffer's deletion.

%header %{
#include <algorithm>

#include "ky/buffer/IKyMultiPartContainer.h"
#include "ky/buffer/IKyMultiPartSection.h"
#include "ky/buffer/KyBuffer.h"

// ----- Buffer memory
// Whether the buffer's memory may change: not queued, no view of it alive; else BufferError.
SWIGINTERN bool KyPy_MemoryMayChange(KyBuffer *buffer, const char *name)
{
    if (!buffer)
        return true;
    if (buffer->GetHolder() != nullptr) {
        PyErr_Format(PyExc_BufferError, "%s: the buffer is queued on a stream; its memory stays until the stream hands it back", name);
        return false;
    }
    auto owner = KyPy_Owners().find(KyPy_Identity(buffer));
    if (owner != KyPy_Owners().end() && owner->second.views > 0) {
        PyErr_Format(PyExc_BufferError, "%s: %d numpy view(s) of the buffer's memory are alive; delete them first", name,
                     owner->second.views);
        return false;
    }
    return true;
}

// The array attached to a buffer: held until the memory changes again or the buffer goes.
SWIGINTERN void KyPy_AttachedHold(KyBuffer *buffer, PyObject *array)
{
    KyPy_KeepOne(KyPy_KeptKind::AttachedArray, KyPy_Identity(buffer), nullptr, nullptr, array, nullptr);
}

// The attached array, borrowed (null: none).
SWIGINTERN PyObject *KyPy_Attached(KyBuffer *buffer)
{
    const void *identity = KyPy_Identity(buffer);
    for (const KyPy_KeptEntry &entry : KyPy_Kept().entries)
        if (entry.owner == identity && entry.kind == KyPy_KeptKind::AttachedArray)
            return entry.object;
    return NULL;
}

// A view of a buffer's memory: on the attached array when the memory is one (the array lives
// as long as the view, whatever the buffer does), else holding owner (counted as a view of the
// buffer, identity, whose memory then stays).
SWIGINTERN PyObject *KyPy_BufferMemoryView(PyObject *array, KyBuffer *buffer, PyObject *owner, const void *identity)
{
    PyObject *attached = buffer && buffer->IsAttached() ? KyPy_Attached(buffer) : NULL;
    return attached ? KyPy_ViewOn(array, attached) : KyPy_HeldView(array, owner, identity);
}

SWIGINTERN void KyPy_AttachedRelease(KyBuffer *buffer)
{
    const void *identity = KyPy_Identity(buffer);
    if (!identity)
        return;
    auto attached = [&](const KyPy_KeptEntry &e) {
        return e.owner == identity && e.kind == KyPy_KeptKind::AttachedArray;
    };
    std::vector<KyPy_KeptEntry> gone = KyPy_KeptTake(attached, true);
    KyPy_KeptRelease(gone);
}

// ----- Multi-part memory
// An array attached to a part is held by the buffer (owner), keyed by its memory (partMemory), for
// as long as a part of the buffer uses that memory: the buffer's Alloc and Free leave attached
// parts as they are, so only a part replaced, the parts reset or the buffer's end let go of it.
SWIGINTERN bool KyPy_IsPartArray(const KyPy_KeptEntry &entry, const void *buffer, const void *memory)
{
    return entry.kind == KyPy_KeptKind::PartArray && entry.owner == buffer && entry.partMemory == memory;
}

SWIGINTERN void KyPy_PartHold(KyBuffer *buffer, PyObject *array, const void *memory)
{
    const void *identity = KyPy_Identity(buffer);
    if (!identity || !array || !memory)
        return;
    for (const KyPy_KeptEntry &entry : KyPy_Kept().entries)
        if (KyPy_IsPartArray(entry, identity, memory))
            return;
    Py_INCREF(array);
    KyPy_Kept().entries.push_back(
        KyPy_KeptEntry{KyPy_KeptKind::PartArray, identity, nullptr, memory, nullptr, array, nullptr});
}

// The array attached to a part whose memory starts at memory, borrowed (null: none).
SWIGINTERN PyObject *KyPy_PartArray(KyBuffer *buffer, const void *memory)
{
    const void *identity = KyPy_Identity(buffer);
    for (const KyPy_KeptEntry &entry : KyPy_Kept().entries)
        if (identity && memory && KyPy_IsPartArray(entry, identity, memory))
            return entry.object;
    return NULL;
}

// Lets go of the part arrays no part of the buffer uses any more (all of them: the parts were reset).
SWIGINTERN void KyPy_PartsRelease(KyBuffer *buffer, bool all)
{
    const void *identity = KyPy_Identity(buffer);
    if (!identity)
        return;
    IKyMultiPartContainer *container = all ? nullptr : buffer->GetMultiPartContainer();
    if (!all && !container)
        return;  // another payload type: the parts stay as they were, and may come back
    std::vector<const void *> used;
    for (uint32_t i = 0; container && i < container->GetPartCount(); ++i)
        if (IKyMultiPartSection *part = container->GetPart(i))
            used.push_back(part->GetDataPointer());
    std::vector<KyPy_KeptEntry> gone = KyPy_KeptTake(
        [&](const KyPy_KeptEntry &e) {
            return e.owner == identity && e.kind == KyPy_KeptKind::PartArray &&
                   std::find(used.begin(), used.end(), e.partMemory) == used.end();
        },
        true);
    KyPy_KeptRelease(gone);
}

// Whether a part of the buffer has memory of its own (AllocPart): the writer's Reset, AllocPart
// and AttachPart free it, so they wait for the views as the buffer's Alloc and Free do. Memory in
// the buffer stays with the buffer, and an attached array with its views.
SWIGINTERN bool KyPy_PartsOwnMemory(KyBuffer *buffer)
{
    IKyMultiPartContainer *container = buffer ? buffer->GetMultiPartContainer() : nullptr;
    const uint8_t *begin = buffer ? buffer->GetDataPointer() : nullptr;
    const uint8_t *end = begin ? begin + buffer->GetSize() : nullptr;
    for (uint32_t i = 0; container && i < container->GetPartCount(); ++i) {
        IKyMultiPartSection *part = container->GetPart(i);
        const uint8_t *data = part ? part->GetDataPointer() : nullptr;
        if (data && !(begin && data >= begin && data < end) && !KyPy_PartArray(buffer, data))
            return true;
    }
    return false;
}

// The buffer a proxy borrowed from a buffer comes from, through the objects it holds (null: none).
SWIGINTERN KyBuffer *KyPy_BufferHolding(PyObject *proxy)
{
    static swig_type_info *const type = SWIG_TypeQuery("KyBuffer *");
    PyObject *object = proxy;
    Py_XINCREF(object);
    KyBuffer *buffer = nullptr;
    for (int depth = 0; object && !buffer && depth < 6; ++depth) {
        void *pointer = 0;
        if (SWIG_IsOK(SWIG_ConvertPtr(object, &pointer, type, 0))) {
            buffer = static_cast<KyBuffer *>(pointer);
            break;
        }
        PyErr_Clear();
        PyObject *hold = PyObject_HasAttrString(object, "_ky_owner") ? PyObject_GetAttrString(object, "_ky_owner") : NULL;
        KyPy_HoldData *data = KyPy_HoldOf(hold);
        if (!data)
            PyErr_Clear();
        Py_DECREF(object);
        object = data ? data->owner : NULL;
        Py_XINCREF(object);
        Py_XDECREF(hold);
    }
    Py_XDECREF(object);
    return buffer;
}

// The share of the block of buffer memory a view is on, from the buffer that owner is or comes
// from (null: no buffer, or memory that is not the buffer's own). False with BufferError pending
// when the view's bytes lie in no memory of the buffer any more: the buffer was given back to a
// pipeline or stream, whose thread re-allocated it while the view was taken (the SDK shares a
// block under the lock under which it replaces it, so the view either keeps the block its bytes
// lie in, or is refused).
SWIGINTERN bool KyPy_MemoryShare(PyObject *owner, PyArrayObject *view, std::shared_ptr<const void> &share)
{
    KyBuffer *buffer = KyPy_BufferHolding(owner);
    bool moved = false;
    share = buffer ? buffer->ShareMemory(PyArray_DATA(view), PyArray_NBYTES(view), moved) : nullptr;
    if (moved)
        PyErr_SetString(PyExc_BufferError,
                        "the buffer's memory was re-allocated while the view was taken: the buffer was given back "
                        "(ReleaseBuffer, QueueBuffer) and the pipeline or stream changed it; take views of a "
                        "buffer while the program holds it");
    return !moved;
}

// A view of a part's memory (from proxy, a part or what it hands out): on the array attached to
// the part when it is one, else counted as a view of the buffer (whose Alloc or Free would free
// it), else of the object itself.
SWIGINTERN PyObject *KyPy_PartMemoryView(PyObject *array, PyObject *proxy, const void *memory, const void *identity)
{
    KyBuffer *buffer = KyPy_BufferHolding(proxy);
    PyObject *attached = buffer ? KyPy_PartArray(buffer, memory) : NULL;
    if (attached)
        return KyPy_ViewOn(array, attached);
    return KyPy_HeldView(array, proxy, buffer ? KyPy_Identity(buffer) : identity);
}

// ----- Queued buffers
// Retrieves under way per stream: while one waits, the buffers it may hand back stay held. A
// stream has an entry only while a retrieve waits on it.
SWIGINTERN std::unordered_map<const void *, int> &KyPy_Retrieving()
{
    static std::unordered_map<const void *, int> *retrieving = new std::unordered_map<const void *, int>;
    return *retrieving;
}

SWIGINTERN void KyPy_RetrieveBegins(const void *stream)
{
    ++KyPy_Retrieving()[stream];
}

SWIGINTERN void KyPy_RetrieveEnds(const void *stream)
{
    auto found = KyPy_Retrieving().find(stream);
    if (found != KyPy_Retrieving().end() && --found->second <= 0)
        KyPy_Retrieving().erase(found);
}

// A buffer of the program's queued on a stream.
struct KyPy_QueuedEntry {
    const void *buffer;  // the native buffer's identity
    PyObject *object;    // the program's object, or a weak reference to it (weakly)
    bool weakly;
};

// The program's queued buffers, per stream: a queue or a retrieve looks at its stream's only.
SWIGINTERN std::unordered_map<const void *, std::vector<KyPy_QueuedEntry>> &KyPy_Queued()
{
    static auto *queued = new std::unordered_map<const void *, std::vector<KyPy_QueuedEntry>>;
    return *queued;
}

// The stream went: gives the references of its queued entries, to be let go of.
SWIGINTERN std::vector<PyObject *> KyPy_QueuedGone(const void *stream)
{
    std::vector<PyObject *> gone;
    auto queued = KyPy_Queued().find(stream);
    if (queued == KyPy_Queued().end())
        return gone;
    for (const KyPy_QueuedEntry &entry : queued->second)
        gone.push_back(entry.object);
    KyPy_Queued().erase(queued);
    return gone;
}

// The native buffer of a queued entry's object; null when the object is gone.
SWIGINTERN KyBuffer *KyPy_QueuedBuffer(const KyPy_QueuedEntry &entry)
{
    static swig_type_info *const type = SWIG_TypeQuery("KyBuffer *");
    PyObject *object = entry.weakly ? PyWeakref_GetObject(entry.object) : entry.object;
    void *pointer = 0;
    if (!object || object == Py_None || !SWIG_IsOK(SWIG_ConvertPtr(object, &pointer, type, 0)))
        return nullptr;
    return static_cast<KyBuffer *>(pointer);
}

// Holds the program's buffer for the stream; false when it is held already.
SWIGINTERN bool KyPy_QueuedHold(const void *stream, KyBuffer *buffer, PyObject *object)
{
    const void *identity = KyPy_Identity(buffer);
    if (!stream || !identity || !object)
        return false;
    std::vector<KyPy_QueuedEntry> &entries = KyPy_Queued()[stream];
    for (const KyPy_QueuedEntry &entry : entries)
        if (entry.buffer == identity && !entry.weakly)
            return false;
    // A retrieved object queued again: its buffer's own object is held, so that requeued
    // retrieved objects never chain up.
    if (PyObject_HasAttrString(object, "_ky_owner")) {
        PyObject *hold = PyObject_GetAttrString(object, "_ky_owner");
        KyPy_HoldData *data = KyPy_HoldOf(hold);
        if (data && data->identity == identity)
            object = data->owner;  // alive: the hold is, through the retrieved object
        if (!data)
            PyErr_Clear();
        Py_XDECREF(hold);
    }
    Py_INCREF(object);
    entries.push_back(KyPy_QueuedEntry{identity, object, false});
    return true;
}

// Takes the stream's entry of the buffer: the program's object (a new reference), or null.
SWIGINTERN PyObject *KyPy_QueuedTake(const void *stream, KyBuffer *buffer)
{
    const void *identity = KyPy_Identity(buffer);
    auto queued = KyPy_Queued().find(stream);
    if (queued == KyPy_Queued().end())
        return NULL;
    std::vector<KyPy_QueuedEntry> &entries = queued->second;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->buffer != identity)
            continue;
        const bool weak = it->weakly;
        PyObject *object = it->object;
        entries.erase(it);
        if (entries.empty())
            KyPy_Queued().erase(queued);
        if (!weak)
            return object;
        PyObject *own = PyWeakref_GetObject(object);
        Py_XINCREF(own);
        Py_DECREF(object);
        if (own && own != Py_None)
            return own;
        Py_XDECREF(own);
        return NULL;
    }
    return NULL;
}

// Lets go of the stream's queued buffers, unless a retrieve waits on the stream (it may be handing
// one back): those the stream forgot (a new Open) go; the others, when all is set (Abort, Close),
// are held weakly from then on, so that each goes with the program's last reference (the SDK
// takes a deleted queued buffer out of the stream) and a retrieve still hands back the program's
// object while it lives. A buffer deleted here leaves the stream with the interpreter lock held
// all along (its deletion keeps it), so no retrieve can take it meanwhile.
SWIGINTERN void KyPy_QueuedRelease(const void *stream, bool all)
{
    auto queued = KyPy_Queued().find(stream);
    if (!stream || queued == KyPy_Queued().end() || KyPy_Retrieving().count(stream) > 0)
        return;
    std::vector<PyObject *> drop;
    std::vector<KyPy_QueuedEntry> &entries = queued->second;
    for (auto it = entries.begin(); it != entries.end();) {
        KyBuffer *buffer = KyPy_QueuedBuffer(*it);
        if (!buffer || buffer->GetHolder() == nullptr) {
            drop.push_back(it->object);
            it = entries.erase(it);
            continue;
        }
        if (all && !it->weakly) {
            if (PyObject *weak = PyWeakref_NewRef(it->object, NULL)) {
                drop.push_back(it->object);
                it->object = weak;
                it->weakly = true;
            } else {
                PyErr_Clear();
            }
        }
        ++it;
    }
    if (entries.empty())
        KyPy_Queued().erase(queued);
    for (PyObject *object : drop)
        Py_DECREF(object);
}
%}
