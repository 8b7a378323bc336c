// Buffers given back to a pipeline. From ReleaseBuffer on, the pipeline's threads own the buffer
// again: the stream rewrites its chunk index every block, and a re-allocation replaces its memory,
// parts and image layout. So the program's proxies of it, and every proxy borrowed from it (its
// image, chunk data, container, parts and what they hand out), raise BufferError on every call
// until the pipeline hands the buffer out again (RetrieveNextBuffer, or a callback's argument).
// Left allowed: the views of the buffer's memory and of its own image (they take the memory's
// block under the lock under which the pipeline replaces it, ky_buffer_memory.i), GetImage (the
// image's address is the buffer's for good; its calls are checked in turn), deletion and repr.
//
// One check, in every wrapper's instance argument (KY_INSTANCE_CHECK, ky_runtime.i; the test
// module's wrappers check nothing): nothing when no buffer is given back; else one lookup, of the
// buffer itself, or of the buffer a borrowed proxy comes from, which its hold names (set when the
// hold is made: the buffer it was borrowed from, or the one its source came from). The SDK side
// costs nothing: the table changes only in the module's own calls and ends.

%header %{
#include <cstring>
#include <unordered_set>

// The identities of the buffers given back; lock held.
SWIGINTERN std::unordered_set<const void *> &KyPy_GivenBack()
{
    static auto *given = new std::unordered_set<const void *>;
    return *given;
}

// The SDK ended the object at identity (ky_borrowed.i's KyPy_OwnerEnded): an object that takes
// the address next was never given back.
SWIGINTERN void KyPy_GivenBackEnded(const void *identity)
{
    if (!KyPy_GivenBack().empty())
        KyPy_GivenBack().erase(identity);
}

// A buffer handed out to the program again (retrieved, or a callback's argument).
template <typename T>
SWIGINTERN void KyPy_HandedOutAgain(T *object)
{
    if constexpr (std::is_same<std::remove_cv_t<T>, KyBuffer>::value) {
        if (object && !KyPy_GivenBack().empty())
            KyPy_GivenBack().erase(KyPy_Identity(object));
    }
}

// The buffer a proxy borrowed from owner (whose native object is identity) comes from: owner
// itself when it is a buffer, else the one owner came from (null: none).
SWIGINTERN const void *KyPy_BufferOrigin(PyObject *owner, const void *identity)
{
    static swig_type_info *const bufferType = SWIG_TypeQuery("KyBuffer *");
    SwigPyObject *native = KyPy_ProxyThis(owner);
    if (!native && owner && SwigPyObject_Check(owner))
        native = reinterpret_cast<SwigPyObject *>(owner);
    if (native && native->ty == bufferType)
        return identity;
    KyPy_HoldData *hold = owner ? KyPy_HoldOf(KyPy_ProxyItem(owner, "_ky_owner")) : NULL;
    return hold ? hold->buffer : nullptr;
}

// The calls allowed on a buffer given back, or on the image borrowed from it directly.
SWIGINTERN bool KyPy_GivenBackAllowed(const char *name, int depth)
{
    static const char *const allowed[] = {"KyBuffer_GetDataPointer", "KyBuffer_GetImage", "IKyImage_GetDataPointer",
                                          "KyImage_GetDataPointer"};
    if (KyPy_HasPrefix(name, "delete_") || KyPy_HasPrefix(name, "disown_"))
        return true;
    if (depth > 1)
        return false;  // a part's image: the parts go with a re-allocation
    for (const char *call : allowed)
        if (std::strcmp(name, call) == 0)
            return true;
    return false;
}

// Whether the call name on proxy (its native object: object, a KyBuffer when isBuffer) reaches a
// buffer given back, with BufferError pending then.
SWIGINTERN bool KyPy_GivenBackCheck(const void *object, bool isBuffer, PyObject *proxy, const char *name)
{
    const std::unordered_set<const void *> &given = KyPy_GivenBack();
    if (given.empty())
        return false;
    int depth = -1;
    if (isBuffer && given.count(KyPy_Identity(static_cast<KyBuffer *>(const_cast<void *>(object)))))
        depth = 0;
    if (!isBuffer && proxy) {
        KyPy_HoldData *hold = KyPy_HoldOf(KyPy_ProxyItem(proxy, "_ky_owner"));
        if (hold && hold->buffer && given.count(hold->buffer))
            depth = hold->buffer == hold->identity ? 1 : 2;
    }
    if (depth < 0 || KyPy_GivenBackAllowed(name, depth))
        return false;
    PyErr_Format(PyExc_BufferError,
                 "%s: the buffer was given back to the pipeline (ReleaseBuffer), whose threads now rewrite it; "
                 "take what you need before ReleaseBuffer, or retrieve the buffer again",
                 name);
    return true;
}
%}

%init %{
  kyPyGivenBackCheck = &KyPy_GivenBackCheck;
%}
