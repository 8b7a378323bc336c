// Holds by kind of object: what the module hands out on memory it does not own keeps alive what
// that memory belongs to, whatever the function. The typemaps here apply by type to every family
// that follows; a family's own typemap for a result or a callback argument must hold as these do
// (tests/python/test_holds_scan.py reads the generated wrapper and names any that does not).
//
// - A pointer or reference result that the wrapper does not own (a borrowed object: a map, a
//   register, a parameter array, a feature, a record's field) holds the object of the wrapper's
//   first argument, the object it came from. Owned results (%newobject, constructors) hold
//   nothing; a function without an object argument has nothing to hold (the scan's exceptions).
// - A callback argument the SDK owns: a text is a copy (a str); an object holds the
//   Python object its sink or source was registered with (the device, pipeline or stream), for
//   as long as the argument's object lives.

%header %{
// The hold typemap names the wrapper's first argument and the argument objects; a wrapper without
// arguments sees these instead (its own locals hide them everywhere else).
struct KyPy_NoArgument {
};
static const KyPy_NoArgument arg1 = {};
static PyObject *const swig_obj[1] = {NULL};

template <typename T>
SWIGINTERN const void *KyPy_ArgIdentity(T *argument)
{
    if constexpr (std::is_class<T>::value)
        return KyPy_Identity(argument);
    else
        return nullptr;  // a text or a number is no object to hold
}
template <typename T>
SWIGINTERN const void *KyPy_ArgIdentity(const T &)
{
    return nullptr;
}

// An item of an object's dict, borrowed (null, without raising, when there is none).
SWIGINTERN PyObject *KyPy_ProxyItem(PyObject *object, const char *name)
{
    PyObject *dict = Py_TYPE(object)->tp_dictoffset != 0 ? PyObject_GenericGetDict(object, NULL) : NULL;
    PyObject *item = dict ? PyDict_GetItemString(dict, name) : NULL;
    Py_XDECREF(dict);  // the object's own dict: the item stays alive with the object
    if (!dict)
        PyErr_Clear();
    return item;
}

// The SWIG object inside a proxy (null for anything else, without raising): a proxy is an
// instance of a Python class whose dict has "this".
SWIGINTERN SwigPyObject *KyPy_ProxyThis(PyObject *object)
{
    if (!object || object == Py_None || Py_TYPE(object)->tp_dictoffset == 0)
        return NULL;
    PyObject *self = KyPy_ProxyItem(object, "this");
    return self && SwigPyObject_Check(self) ? reinterpret_cast<SwigPyObject *>(self) : NULL;
}

// A borrowed proxy just handed out holds source, the object of the argument it came from (its
// proxy, or the bare SWIG object a caller passed as .this). Owned results, null results, and
// sources that are no SDK object are left as they are.
SWIGINTERN void KyPy_HoldsItsSource(PyObject *result, PyObject *source, const void *identity)
{
    SwigPyObject *handed = KyPy_ProxyThis(result);
    const bool sdkSource = KyPy_ProxyThis(source) || (source && SwigPyObject_Check(source));
    if (!handed || handed->own || !handed->ptr || !identity || !sdkSource)
        return;
    if (KyPy_ProxyItem(result, "_ky_owner"))
        return;  // its family's typemap made it hold already
    KyPy_BorrowedFrom(result, source, identity);
}

// The same for an out-value object: gives result.
SWIGINTERN PyObject *KyPy_HeldBy(PyObject *result, PyObject *source, const void *identity)
{
    KyPy_HoldsItsSource(result, source, identity);
    return result;
}

// The object a proxy is borrowed from, through its holds, to the first that is not borrowed.
SWIGINTERN PyObject *KyPy_FirstOwner(PyObject *object)
{
    for (int depth = 0; object && depth < 8; ++depth) {
        PyObject *hold = KyPy_ProxyThis(object) ? KyPy_ProxyItem(object, "_ky_owner") : NULL;
        KyPy_HoldData *data = KyPy_HoldOf(hold);
        if (!data)
            return object;
        object = data->owner;
    }
    return object;
}

// Per registering owner (its root identity): a weak reference to the Python object that
// registered there, whose callbacks' arguments then hold it.
SWIGINTERN std::unordered_map<const void *, PyObject *> &KyPy_OwnerObjects()
{
    static auto *objects = new std::unordered_map<const void *, PyObject *>;
    return *objects;
}

SWIGINTERN void KyPy_OwnerObjectIs(const void *owner, const std::type_info *type, PyObject *object)
{
    const void *root = KyPy_KeptRoot(owner, type);
    object = KyPy_FirstOwner(object);
    if (!root || !object)
        return;
    PyObject *weak = PyWeakref_NewRef(object, NULL);
    if (!weak) {
        PyErr_Clear();
        return;
    }
    PyObject *&slot = KyPy_OwnerObjects()[root];
    Py_XDECREF(slot);
    slot = weak;
    KyPy_KeptSeenFrom(root, object);
}

SWIGINTERN void KyPy_OwnerObjectGone(const void *owner)
{
    auto found = KyPy_OwnerObjects().find(owner);
    if (found == KyPy_OwnerObjects().end())
        return;
    PyObject *weak = found->second;
    KyPy_OwnerObjects().erase(found);
    Py_DECREF(weak);
}

// A callback argument (a borrowed proxy) of the sink or source whose identity is given holds the
// object that sink was registered with. Called with the interpreter lock held.
SWIGINTERN void KyPy_DirectorArgHeld(PyObject *argument, const void *sink)
{
    if (!KyPy_ProxyThis(argument))
        return;
    for (const KyPy_KeptEntry &entry : KyPy_Kept().entries) {
        if (entry.sink != sink)
            continue;
        auto found = KyPy_OwnerObjects().find(entry.owner);
        PyObject *owner = found == KyPy_OwnerObjects().end() ? NULL : PyWeakref_GetObject(found->second);
        if (owner && owner != Py_None) {
            KyPy_HoldsItsSource(argument, owner, entry.owner);
            return;
        }
    }
}
%}

// A text handed to an override is a str of its own: the SDK's KyString may live on the calling
// thread's stack. Wide characters that are no code point become U+FFFD rather than failing the
// call; None only when even that fails (out of memory), since a null argument would end the
// override's argument list early.
%fragment("KyPy_TextArgument", "header") %{
SWIGINTERN PyObject *KyPy_TextArgument(const KyString &text)
{
    static_assert(sizeof(wchar_t) == 4, "texts are UTF-32 wide characters");
    const wchar_t *wide = text.GetUnicode() ? text.GetUnicode() : L"";
    const size_t length = wcslen(wide);
    int order = PY_LITTLE_ENDIAN ? -1 : 1;
    const Py_ssize_t bytes = static_cast<Py_ssize_t>(length * sizeof(wchar_t));
    PyObject *copy = PyUnicode_DecodeUTF32(reinterpret_cast<const char *>(wide), bytes, "replace", &order);
    if (!copy) {
        PyErr_Clear();
        copy = SWIG_Py_Void();
    }
    return copy;
}
%}

// Every borrowed pointer or reference result holds its source.
%typemap(ret, noblock=1) SWIGTYPE *, SWIGTYPE &, const SWIGTYPE *, const SWIGTYPE & {
  KyPy_HoldsItsSource($result, swig_obj[0], KyPy_ArgIdentity(arg1));
}

// Callback arguments: objects hold their sink's owner, texts are copies.
%typemap(directorin, noblock=1) SWIGTYPE &, const SWIGTYPE & {
  $input = SWIG_NewPointerObj(SWIG_as_voidptr(&$1), $descriptor, 0);
  KyPy_DirectorArgHeld($input, KyPy_Identity(this));
}
%typemap(directorin, noblock=1) SWIGTYPE *, const SWIGTYPE * {
  KyPy_HandedOutAgain($1);
  $input = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor, 0);
  KyPy_DirectorArgHeld($input, KyPy_Identity(this));
}
%typemap(directorin, noblock=1, fragment="KyPy_TextArgument") const KyString &, KyString {
  $input = KyPy_TextArgument($1);
}

// Destinations the SDK may re-allocate (a converter's, a filter's output): while views of their
// memory are alive, or while they are queued on a stream, a call that would re-allocate them
// raises BufferError. A converter re-allocates only a destination too small for the source's
// image, so only that is refused; a filter, whose output size is known only once it ran, is
// refused whenever the output's memory may not change.
%header %{
#include "ky/buffer/KyImage.h"

SWIGINTERN const IKyImage *KyPy_SourceImage(const KyBuffer *source) { return source ? source->GetImage() : nullptr; }
SWIGINTERN const IKyImage *KyPy_SourceImage(const IKyImage *source) { return source; }

// Whether a conversion of source into destination leaves the destination's memory where it is, or
// may move it; else BufferError.
SWIGINTERN bool KyPy_ConversionMayTake(KyBuffer *destination, const IKyImage *source, const char *name)
{
    const KyImage *image = destination ? destination->GetImage() : nullptr;
    uint32_t needed = 0;
    if (!image || !source ||
        !KyImage::ComputeImageSize(image->GetPixelType(), source->GetWidth(), source->GetHeight(), needed) ||
        destination->GetSize() >= needed)
        return true;
    return KyPy_MemoryMayChange(destination, name);
}
%}
// A buffer given back to a pipeline, or an image borrowed from one, passed to any call: refused
// as its own calls are (ky_given_back.i), as the call would read or write what the pipeline's
// threads now rewrite.
%typemap(check, noblock=1) KyBuffer *, const KyBuffer *, IKyImage *, const IKyImage * {
  if (KyPy_GivenBackRefused($1, swig_obj[$argnum - 1], "$symname")) SWIG_fail;
}
// (Their self keeps the instance check and counts its call: frame/ky_waited.i, after this.)
%typemap(check, noblock=1) KyBuffer *aOut {
  if (KyPy_GivenBackRefused($1, swig_obj[$argnum - 1], "$symname")) SWIG_fail;
  if (!KyPy_MemoryMayChange($1, "$symname")) SWIG_fail;
}
%typemap(check, noblock=1) KyBuffer *aDestination {
  if (KyPy_GivenBackRefused($1, swig_obj[$argnum - 1], "$symname")) SWIG_fail;
  if (!KyPy_ConversionMayTake($1, KyPy_SourceImage(arg2), "$symname")) SWIG_fail;
}
