// Runtime rules shared by every wrapper of the module: argument checks the generated code
// does not make by itself, the init function of the proxy classes, and the one place where
// native exceptions from callbacks are turned into Python errors.

%include <stdint.i>
%include <cwstring.i>
%include <exception.i>

// ---------------------------------------------------------------------------------------
// Instance argument: None is refused with the argument-1 TypeError before the SDK is reached
// (a None converts to a null pointer, and calling a method on it would crash). Destructors
// are the exception: deleting nothing is harmless and stays allowed; so are the setters of record
// fields, which assign nothing when there is no record.
//
// disown_X functions: the generated call changes the Python object's reference count with the
// interpreter lock released, and no feature reaches that function. So the disown is done here,
// while the lock is still held; the generated call that follows finds the director already
// disowned and changes nothing.
%define KY_INSTANCE_CHECK
  /* instance check */
  if (!$1 && KyPy_ProxyFreed(swig_obj[$argnum - 1], "$symname")) SWIG_fail;
  if (KyPy_GivenBackRefused($1, swig_obj[$argnum - 1], "$symname")) SWIG_fail;
  if (!$1 && !KyPy_HasPrefix("$symname", "delete_") && !KyPy_HasSuffix("$symname", "_set")) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
  if (KyPy_HasPrefix("$symname", "disown_")) {
    KyPy_DisownDirector($1);
  }
%enddef
%typemap(check, noblock=1) SWIGTYPE *self, const SWIGTYPE *self {
  KY_INSTANCE_CHECK
}
// KY_CALLS_WAITED(Class, KEY): the calls on a Class object count as in progress (KyPy_Busy), by
// KEY (an expression of $1), until their wrapper ends; its deletion does not. Whatever ends the
// object (a Free, the SDK through its hook) waits for them and lets no new one begin
// (KyPy_CallsEnd). The ending marks the proxies, and the arguments after self may have run Python
// code since self was converted: so the mark is looked at again here, with the lock held since,
// where the call counts. Nothing reads the object before (an object the SDK ends may be freed by
// then): the SDK's objects count by their address. The one list of such classes:
// frame/ky_waited.i.
%define KY_CALLS_WAITED(Class, KEY)
%typemap(check, noblock=1) Class *self (KyPy_Busy kyBusy), const Class *self (KyPy_Busy kyBusy) {
  if ($1 && !KyPy_HasPrefix("$symname", "delete_") && !KyPy_CallBegins(kyBusy, swig_obj[$argnum - 1], KEY, "$symname")) SWIG_fail;
  KY_INSTANCE_CHECK
}
%enddef

// KY_DELETES_ONLY_OWNED(Class): delete_Class takes ownership from the Python object, and only an
// object that owned its native object destroys it. A borrowed proxy (an image of a buffer, a
// buffer retrieved from a stream) converts to a null pointer there, so deleting it leaves the
// object to its owner. (Other instance arguments of the class convert as usual.)
%define KY_DELETES_ONLY_OWNED(Class)
%typemap(in, noblock=1) Class *self (void *argp = 0, int res = 0, int owned = 0) {
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor, $disown | %convertptr_flags, &owned);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
  if (($disown) && !(owned & SWIG_POINTER_OWN)) $1 = 0;
}
%enddef

%header %{
#include <cstring>
#include <type_traits>

#include "ky/ObjectEnds.h"

SWIGINTERN bool KyPy_HasPrefix(const char *name, const char *prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

SWIGINTERN bool KyPy_HasSuffix(const char *name, const char *suffix)
{
    const size_t length = std::strlen(name), suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0;
}

// The own flag of a proxy whose object the program freed (KyDevice_Free, KyStream_Free): its
// pointer is null, and using it raises ValueError instead of the argument's TypeError.
static const int kyPyFreedMark = 0x4b590000;
// The own flag of a proxy whose object the SDK ended on its own (frame/ky_ended.i): the mark and
// the cause shifted left once (the low bit, SWIG's ownership, stays clear). Using it raises
// ReferenceError naming the cause.
static const int kyPyEndedMark = 0x4b5a0000;
// Why an object ended: an ObjectEnds::Cause of the SDK's hook, or this, the program's Free.
static const int kyPyFreedCause = 0;

SWIGINTERN bool KyPy_ProxyFreed(PyObject *proxy, const char *name)
{
    SwigPyObject *self = proxy && proxy != Py_None ? SWIG_Python_GetSwigThis(proxy) : NULL;
    if (self && (self->own & 0x7fff0000) == kyPyEndedMark && !self->ptr) {
        const auto cause = static_cast<ky::base::ObjectEnds::Cause>((self->own & 0xffff) >> 1);
        PyErr_Format(PyExc_ReferenceError, "%s: the object is gone: %s", name, ky::base::ObjectEnds::Text(cause));
        return true;
    }
    if (!self || self->own != kyPyFreedMark)
        return false;
    PyErr_Format(PyExc_ValueError, "%s: the object is gone (freed)", name);
    return true;
}

// Whether a proxy converted to a pointer was marked freed or ended since (its pointer is null now).
SWIGINTERN bool KyPy_MarkedSinceConverted(PyObject *proxy)
{
    SwigPyObject *self = proxy && proxy != Py_None ? SWIG_Python_GetSwigThis(proxy) : NULL;
    return self && !self->ptr;
}

SWIGINTERN void KyPy_MarkFreed(PyObject *proxy)
{
    if (SwigPyObject *self = proxy && proxy != Py_None ? SWIG_Python_GetSwigThis(proxy) : NULL) {
        self->ptr = NULL;
        self->own = kyPyFreedMark;
    }
}

// The check of calls on a buffer given back to a pipeline (ky_given_back.i), where the module has
// it: whether the call name on proxy (native object, a buffer when isBuffer) is refused, with
// BufferError pending then.
class KyBuffer;
static bool (*kyPyGivenBackCheck)(const void *object, bool isBuffer, PyObject *proxy, const char *name) = nullptr;
template <typename T>
SWIGINTERN bool KyPy_GivenBackRefused(T *object, PyObject *proxy, const char *name)
{
    return kyPyGivenBackCheck && object &&
           kyPyGivenBackCheck(object, std::is_same<std::remove_cv_t<T>, KyBuffer>::value, proxy, name);
}

// Makes a director's native object keep its Python object alive; called with the lock held.
template <typename T>
SWIGINTERN void KyPy_DisownDirector(T *object)
{
    if constexpr (std::is_polymorphic<T>::value) {
        if (Swig::Director *director = dynamic_cast<Swig::Director *>(const_cast<std::remove_const_t<T> *>(object)))
            director->swig_disown();
    }
}

// Every proxy the module hands out is watched (ky_ended.i).
SWIGINTERN PyObject *KyPy_Watched(PyObject *result, void *ptr, swig_type_info *type, int flags);

SWIGINTERN PyObject *KyPy_NewPointerObj(void *object, swig_type_info *type, int flags)
{
    return KyPy_Watched(SWIG_Python_NewPointerObj(NULL, object, type, flags), object, type, flags);
}
#undef SWIG_NewPointerObj
#define SWIG_NewPointerObj(ptr, type, flags) KyPy_NewPointerObj(ptr, type, flags)

// Init function of every proxy class (X_swiginit): attaches the native object made by the
// constructor function to the proxy instance. The second argument must be an instance object;
// anything else raises TypeError instead of being stored as "this" or dereferenced.
SWIGINTERN PyObject *KyPy_InitShadowInstance(PyObject *args)
{
    PyObject *obj[2];
    if (!SWIG_Python_UnpackTuple(args, "swiginit", 2, 2, obj))
        return NULL;
    if (!SwigPyObject_Check(obj[1])) {
        PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
        return NULL;
    }
    SwigPyObject *sthis = SWIG_Python_GetSwigThis(obj[0]);
    if (sthis) {
        PyObject *appended = SwigPyObject_append((PyObject *)sthis, obj[1]);
        if (!appended)
            return NULL;
        Py_DECREF(appended);
    } else if (SWIG_Python_SetSwigThis(obj[0], obj[1]) != 0) {
        return NULL;
    }
    SwigPyObject *made = reinterpret_cast<SwigPyObject *>(obj[1]);
    (void) KyPy_Watched(obj[0], made->ptr, made->ty, made->own & SWIG_POINTER_OWN);
    return SWIG_Py_Void();
}
// The generated X_swiginit functions call this name; they get the checked version above.
#define SWIG_Python_InitShadowInstance KyPy_InitShadowInstance
%}

// ---------------------------------------------------------------------------------------
// Errors of Python overrides. A forwarding method that fails (the override raised, returned a
// value of the wrong type, is missing, or its object is gone) throws into its native caller with
// a Python error set. That error must not stay on the thread: the SDK goes on after catching the
// throw, and the next override it runs on that thread would fail with an unrelated SystemError.
// So every forwarding method takes the interpreter lock through KyPy_ThreadBlock, which, when
// the method ends by a throw, takes the error off the thread before the lock is released:
// - inside an SDK call that a wrapper made on this thread, the first such error of the call is
//   kept for the wrapper (KyPy_CallScope), which raises it once the SDK returns;
// - anywhere else (the SDK's own threads) it is dropped: the override's line is printed already,
//   and the SDK reports the failed call in its own way.
%header %{
#include <atomic>
#include <condition_variable>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <unordered_map>

struct KyPy_ThreadErrors {
    int depth = 0;  // wrappers of this thread inside an SDK call
    PyObject *type = NULL, *value = NULL, *traceback = NULL;  // the first error kept for the innermost
    int blocks = 0;          // interpreter-lock holds of this thread's forwarding methods
    bool finalizer = false;  // the thread that finalizes the interpreter (ky_exit.i)
};
// One record per thread for the whole process: a module that shares this frame (the test
// module) uses the main module's, so that an override of a main-module class reached from its
// functions is kept for them.
SWIGINTERN KyPy_ThreadErrors &KyPy_OwnThreadErrors()
{
    static thread_local KyPy_ThreadErrors errors;
    return errors;
}
typedef KyPy_ThreadErrors &(*KyPy_ThreadErrorsOf)();
static KyPy_ThreadErrorsOf kyPyThreadErrorsOf = &KyPy_OwnThreadErrors;
#define kyPyThreadErrors (kyPyThreadErrorsOf())

// Whether the exception being handled (inside catch (...)) is the unwind that ends this thread:
// Python 3.11 ends a thread that asks for the lock while the interpreter finalizes with
// pthread_exit. That unwind must go on (swallowing it aborts the process). It is a foreign
// exception: a handler of its type (abi::__forced_unwind &) binds a reference to no object, which
// UBSan reports, so it is told apart here: unlike every C++ exception, it has no exception_ptr.
SWIGINTERN bool KyPy_ForcedUnwind()
{
    return !std::current_exception();
}

// Whether the pending error is that of a forwarding method whose director has no Python object
// any more (SWIG's "'self' uninitialized"): the collector cleared a sink of a cycle, and its
// owner's deletion then calls it. The call is a no-op for every kind of sink, as if the sink were
// unregistered: nothing is reported. Lock held.
SWIGINTERN bool KyPy_DirectorSelfGone()
{
    if (!PyErr_ExceptionMatches(PyExc_RuntimeError))
        return false;
    PyObject *type = NULL, *value = NULL, *traceback = NULL;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *text = value ? PyObject_Str(value) : NULL;
    const char *chars = text ? PyUnicode_AsUTF8(text) : NULL;
    const bool gone = chars && std::strncmp(chars, "'self' uninitialized", 20) == 0;
    Py_XDECREF(text);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return gone;
}

// Called with the interpreter lock held by a forwarding method that ends by a throw. On the thread
// that finalizes the interpreter the error is dropped: the sinks the kit let go at exit fail
// there (their objects are gone), and no program code waits for the calls that reach them.
SWIGINTERN void KyPy_SetAsideError()
{
    if (!PyErr_Occurred())
        return;
    if (KyPy_DirectorSelfGone()) {
        PyErr_Clear();
        return;
    }
    KyPy_ThreadErrors &errors = kyPyThreadErrors;
    if (errors.depth > 0 && !errors.type && !errors.finalizer)
        PyErr_Fetch(&errors.type, &errors.value, &errors.traceback);
    else
        PyErr_Clear();
}

// Whether this thread must not take the interpreter lock: the interpreter finalizes on another
// thread. Python 3.11 ends such a thread with pthread_exit when it asks for the lock, and the
// forced unwind aborts the process where it meets a frame that may not unwind.
SWIGINTERN bool KyPy_MustNotReenter()
{
#if PY_VERSION_HEX >= 0x030D0000
    if (!Py_IsFinalizing())
        return false;
#else
    if (!_Py_IsFinalizing())
        return false;
#endif
    return !kyPyThreadErrors.finalizer;
}

// Calls in progress per object whose Free waits for them (devices: KyDevice_Free while another
// thread is inside a call on the device would free what that call uses). A wrapper of such an
// object counts its call from its instance check to its end (KY_CALLS_WAITED); the Free
// waits, with the interpreter lock released, until the count of the object is zero. The calls of
// a thread are linked, so that a thread that parks for the process's end (below) ends them first.
struct KyPy_BusyTable {
    std::mutex mutex;
    std::condition_variable idle;
    std::unordered_map<const void *, int> counts;
    // Objects being ended (by a Free, or the SDK): no new call; with why (kyPyFreedCause or an
    // ObjectEnds::Cause), for the error of a call refused.
    struct Closing {
        int count;
        int cause;
    };
    std::unordered_map<const void *, Closing> closing;
    // Deletions handed to the last call out (KyPy_HandOverDeletion): a Free made inside a callback
    // does not wait for other threads' calls, which may be waiting for that callback.
    struct HandedOver {
        void (*deleter)(void *);
        void *native;
    };
    std::unordered_map<const void *, HandedOver> handedOver;
};
// Runs a deletion handed over, the interpreter lock held (KyPy_RunHandedOver, ky_free.i).
static void (*kyPyRunHandedOver)(void (*deleter)(void *), void *native, const void *identity) = nullptr;
// Never destroyed: calls may end during the process's exit.
SWIGINTERN KyPy_BusyTable &KyPy_Busies()
{
    static KyPy_BusyTable *table = new KyPy_BusyTable;
    return *table;
}

class KyPy_Busy;
static thread_local KyPy_Busy *kyPyBusyInnermost = nullptr;
// The object this thread frees (KyPy_FreeScope): the callbacks its deletion runs on this thread
// may still call on it.
static thread_local const void *kyPyFreeing = nullptr;

class KyPy_Busy
{
    const void *identity = nullptr;
    KyPy_Busy *outer = nullptr;

public:
    KyPy_Busy() = default;
    KyPy_Busy(const KyPy_Busy &) = delete;
    KyPy_Busy &operator=(const KyPy_Busy &) = delete;
    ~KyPy_Busy() { Leave(); }

    // False when the object is being ended (why in cause): the call must not begin.
    bool Enter(const void *object, int &cause)
    {
        if (!object || identity)
            return true;
        KyPy_BusyTable &table = KyPy_Busies();
        {
            std::lock_guard<std::mutex> lock(table.mutex);
            auto closing = table.closing.find(object);
            if (closing != table.closing.end() && object != kyPyFreeing) {
                cause = closing->second.cause;
                return false;
            }
            ++table.counts[object];
        }
        identity = object;
        outer = kyPyBusyInnermost;
        kyPyBusyInnermost = this;
        return true;
    }
    void Leave()
    {
        if (!identity)
            return;
        KyPy_BusyTable &table = KyPy_Busies();
        const void *left = identity;
        KyPy_BusyTable::HandedOver handed{nullptr, nullptr};
        {
            std::lock_guard<std::mutex> lock(table.mutex);
            auto count = table.counts.find(identity);
            if (count != table.counts.end() && --count->second <= 0) {
                table.counts.erase(count);
                auto deletion = table.handedOver.find(identity);
                if (deletion != table.handedOver.end()) {
                    handed = deletion->second;
                    table.handedOver.erase(deletion);
                }
            }
        }
        table.idle.notify_all();
        identity = nullptr;
        if (kyPyBusyInnermost == this)
            kyPyBusyInnermost = outer;
        // The last call out deletes what a Free inside a callback handed over. A thread that parks
        // for the process's end holds no interpreter lock and leaves the object to the exit.
        if (handed.deleter && kyPyRunHandedOver && Py_IsInitialized() && PyGILState_Check())
            kyPyRunHandedOver(handed.deleter, handed.native, left);
    }
    // How many calls of this thread on the object are under way.
    static int HeldHere(const void *object)
    {
        int held = 0;
        for (const KyPy_Busy *call = kyPyBusyInnermost; call; call = call->outer)
            held += call->identity == object;
        return held;
    }
    static bool Holds(const void *object) { return HeldHere(object) > 0; }
    // The object of this thread's innermost call under way; null when none.
    static const void *Innermost() { return kyPyBusyInnermost ? kyPyBusyInnermost->identity : nullptr; }
    // Ends every call of this thread.
    static void LeaveAll()
    {
        while (kyPyBusyInnermost)
            kyPyBusyInnermost->Leave();
    }
};

// Whether a call other than this thread's own is in progress on one of the objects. Table locked.
SWIGINTERN bool KyPy_OthersIn(KyPy_BusyTable &table, const void *const *objects, size_t count)
{
    if (table.counts.empty())
        return false;
    for (size_t i = 0; i < count; ++i) {
        auto calls = table.counts.find(objects[i]);
        if (calls != table.counts.end() && calls->second > KyPy_Busy::HeldHere(objects[i]))
            return true;
    }
    return false;
}

// No new call on the objects begins from now on, until KyPy_Reopened; whether calls of other
// threads are in progress on them. Either way the interpreter lock is not needed.
SWIGINTERN bool KyPy_Closing(const void *const *objects, size_t count, int cause)
{
    KyPy_BusyTable &table = KyPy_Busies();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (size_t i = 0; i < count; ++i) {
        if (objects[i]) {
            KyPy_BusyTable::Closing &closing = table.closing.emplace(objects[i], KyPy_BusyTable::Closing{0, cause}).first->second;
            ++closing.count;
            closing.cause = cause;
        }
    }
    return KyPy_OthersIn(table, objects, count);
}

// Whether this thread runs a callback of the SDK into Python: a Free made there must not wait for
// other threads' calls, which may be waiting for this callback to return (a Disconnect joins the
// thread of the device's link-lost event).
SWIGINTERN bool KyPy_InCallback() { return kyPyThreadErrors.blocks > 0; }

// A Free inside a callback, with calls of other threads in progress on the object: the deletion
// goes to the last of them as it leaves (KyPy_Busy::Leave), and the object stays closed until
// then. False when no other call is in progress (the caller deletes now). No new call begins
// meanwhile (KyPy_Closing), so the count can only fall.
SWIGINTERN bool KyPy_HandOverDeletion(const void *identity, void *native, void (*deleter)(void *))
{
    if (!identity || !native || !KyPy_InCallback())
        return false;
    KyPy_BusyTable &table = KyPy_Busies();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (!KyPy_OthersIn(table, &identity, 1))
        return false;
    table.handedOver[identity] = KyPy_BusyTable::HandedOver{deleter, native};
    // Closed until the deletion ran (KyPy_RunHandedOver reopens).
    KyPy_BusyTable::Closing &closing =
        table.closing.emplace(identity, KyPy_BusyTable::Closing{0, kyPyFreedCause}).first->second;
    ++closing.count;
    return true;
}

// Waits until no call of another thread is in progress on the objects; called without the
// interpreter lock.
SWIGINTERN void KyPy_WaitOthersOut(const void *const *objects, size_t count)
{
    KyPy_BusyTable &table = KyPy_Busies();
    std::unique_lock<std::mutex> lock(table.mutex);
    table.idle.wait(lock, [&] { return !KyPy_OthersIn(table, objects, count); });
}

SWIGINTERN void KyPy_Reopened(const void *const *objects, size_t count)
{
    KyPy_BusyTable &table = KyPy_Busies();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (size_t i = 0; i < count; ++i) {
        auto closing = objects[i] ? table.closing.find(objects[i]) : table.closing.end();
        if (closing != table.closing.end() && --closing->second.count <= 0)
            table.closing.erase(closing);
    }
}

// A thread that may not take the lock and may not go back either (a Python thread whose SDK call
// returned, a forwarding method's cleanup while its Python code was ended) waits for the
// process's end here, holding nothing of the interpreter.
[[noreturn]] SWIGINTERN void KyPy_ParkForExit()
{
    KyPy_Busy::LeaveAll();
    for (;;)
        pause();
}

// A forwarding method called by an SDK thread once the interpreter finalizes: it fails, as a
// method whose Python object is gone does, and the SDK goes on without it.
class KyPy_Finalizing : public std::runtime_error
{
public:
    KyPy_Finalizing() : std::runtime_error("the Python interpreter is finalizing") { }
};

// The interpreter-lock hold of the SWIG runtime, with the step above when it ends by a throw.
// Once the interpreter finalizes on another thread, a first hold throws KyPy_Finalizing and a
// nested one (the cleanup of a hold whose Python code the interpreter ended) parks the thread.
class KyPy_ThreadBlock
{
    bool status;
    PyGILState_STATE state;
    int exceptions;

    static PyGILState_STATE Ensure()
    {
        if (KyPy_MustNotReenter()) {
            if (kyPyThreadErrors.blocks > 0)
                KyPy_ParkForExit();
            throw KyPy_Finalizing();
        }
        return PyGILState_Ensure();
    }

public:
    KyPy_ThreadBlock() : status(true), state(Ensure()), exceptions(std::uncaught_exceptions()) { ++kyPyThreadErrors.blocks; }
    void end()
    {
        if (status) {
            if (std::uncaught_exceptions() > exceptions)
                KyPy_SetAsideError();
            status = false;
            --kyPyThreadErrors.blocks;
            PyGILState_Release(state);
        }
    }
    ~KyPy_ThreadBlock() { end(); }
    KyPy_ThreadBlock(const KyPy_ThreadBlock &) = delete;
    KyPy_ThreadBlock &operator=(const KyPy_ThreadBlock &) = delete;
};
#undef SWIG_PYTHON_THREAD_BEGIN_BLOCK
#define SWIG_PYTHON_THREAD_BEGIN_BLOCK KyPy_ThreadBlock _swig_thread_block

// A test's hold of a Free (tavro_testing's HoldNextFree): once armed, the first SDK call of a
// Free that returns (the deletion, or the close that wakes the calls in progress) waits there, the
// interpreter lock still released, until the test lets it go. A test thus makes another thread's
// call land where it would race the Free, instead of hoping for it. Never armed by the module.
struct KyPy_FreeHold {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    bool held = false;
    bool released = false;
};
// The main module's own; the testing module's points to it (capsule, below).
static KyPy_FreeHold *kyPyFreeHold = nullptr;

SWIGINTERN void KyPy_FreeHeldHere()
{
    KyPy_FreeHold *hold = kyPyFreeHold;
    if (!kyPyFreeing || !hold || !hold->armed.load())
        return;
    std::unique_lock<std::mutex> lock(hold->mutex);
    if (!hold->armed.exchange(false))
        return;
    hold->held = true;
    hold->changed.notify_all();
    hold->changed.wait(lock, [&] { return hold->released; });
    hold->held = false;
}

// A test's hold of a call (tavro_testing's HoldMyNextCall): once armed by a thread, that thread's
// next call on an object whose calls are waited for (KY_CALLS_WAITED) stops once it counts and let
// go of the interpreter lock, before the SDK call, until the test lets it go; or its next wrapper
// that hands out an object the SDK may end, once the SDK call returned it (KyPy_FetchHeldHere).
// A test thus makes an end of the object meet a call in progress every time, instead of hoping
// for it. Never armed by the module.
struct KyPy_CallHold {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    std::thread::id thread;             // the thread whose next call is held
    const void *identity = nullptr;     // the object of the call held
    bool held = false;
    bool released = false;
    bool (*closing)(const void *identity) = nullptr;  // whether an end of the object waits for its calls
};
// The main module's own; the testing module's points to it (capsule, below).
static KyPy_CallHold *kyPyCallHold = nullptr;

SWIGINTERN void KyPy_HeldHere(const void *identity)
{
    KyPy_CallHold *hold = kyPyCallHold;
    std::unique_lock<std::mutex> lock(hold->mutex);
    if (hold->thread != std::this_thread::get_id() || !hold->armed.exchange(false))
        return;
    hold->identity = identity;
    hold->held = true;
    hold->changed.notify_all();
    hold->changed.wait(lock, [&] { return hold->released; });
    hold->held = false;
}

SWIGINTERN void KyPy_CallHeldHere()
{
    if (kyPyCallHold && kyPyCallHold->armed.load() && KyPy_Busy::Innermost())
        KyPy_HeldHere(KyPy_Busy::Innermost());
}

// The same hold in a wrapper that hands out an object the SDK may end, once its SDK call returned
// the object and before the wrapper takes it (KyPy_Fetched, ky_ended.i), the interpreter lock let
// go meanwhile: an end that comes then is not waited for, and the wrapper must learn of it.
SWIGINTERN void KyPy_FetchHeldHere()
{
    if (kyPyCallHold && kyPyCallHold->armed.load()) {
        PyThreadState *save = PyEval_SaveThread();
        KyPy_HeldHere(nullptr);
        PyEval_RestoreThread(save);
    }
}

// Whether an end of the object waits for its calls now (KyPy_Closing). Any thread.
SWIGINTERN bool KyPy_IsClosing(const void *identity)
{
    KyPy_BusyTable &table = KyPy_Busies();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.closing.count(identity) != 0;
}

// The interpreter-lock release of the SWIG runtime around an SDK call. Once the interpreter
// finalizes on another thread, the call's thread does not take the lock back: it parks.
class KyPy_ThreadAllow
{
    bool status;
    PyThreadState *save;

public:
    KyPy_ThreadAllow() : status(true), save(PyEval_SaveThread()) { KyPy_CallHeldHere(); }
    void end()
    {
        if (status) {
            status = false;
            KyPy_FreeHeldHere();
            if (KyPy_MustNotReenter())
                KyPy_ParkForExit();
            PyEval_RestoreThread(save);
        }
    }
    ~KyPy_ThreadAllow() { end(); }
    KyPy_ThreadAllow(const KyPy_ThreadAllow &) = delete;
    KyPy_ThreadAllow &operator=(const KyPy_ThreadAllow &) = delete;
};
#undef SWIG_PYTHON_THREAD_BEGIN_ALLOW
#define SWIG_PYTHON_THREAD_BEGIN_ALLOW KyPy_ThreadAllow _swig_thread_allow
#undef SWIG_PYTHON_THREAD_END_ALLOW
#define SWIG_PYTHON_THREAD_END_ALLOW _swig_thread_allow.end()

// The one wait of every ending (a Free, the SDK's end of objects through its hook): no new call
// on the objects begins from now on (until KyPy_Reopened), and the calls in progress on them have
// ended, but this thread's own (a call that ends its own object, or a callback inside it, goes
// on). wake() first wakes those that could wait for ever. A thread that holds the interpreter
// lock lets it go while it waits: the calls waited for take it back before they end.
template <typename Wake>
SWIGINTERN void KyPy_CallsEnd(const void *const *objects, size_t count, int cause, Wake wake, bool wait = true)
{
    if (!KyPy_Closing(objects, count, cause))
        return;
    const bool locked = Py_IsInitialized() && PyGILState_Check();
    std::unique_ptr<KyPy_ThreadAllow> allow(locked ? new KyPy_ThreadAllow : nullptr);
    try {
        wake();
    } catch (...) {
        if (KyPy_ForcedUnwind())
            throw;
        // The ending goes on: the objects end whatever the wake answered.
    }
    if (wait)
        KyPy_WaitOthersOut(objects, count);
    if (allow)
        allow->end();
}
SWIGINTERN void KyPy_CallsEnd(const void *const *objects, size_t count, int cause)
{
    KyPy_CallsEnd(objects, count, cause, [] {});
}

// The scope of a Free: KyPy_CallsEnd on the object, made with the lock held; the callbacks its
// deletion runs on this thread may still call on it (kyPyFreeing). Inside a callback it wakes the
// calls in progress but does not wait for them: the Free then deletes now if none is left, or hands
// the deletion over to the last (KyPy_HandOverDeletion).
class KyPy_FreeScope
{
    const void *object;
    const void *outer;

public:
    explicit KyPy_FreeScope(const void *closing) : KyPy_FreeScope(closing, [] {}) { }
    template <typename Wake>
    KyPy_FreeScope(const void *closing, Wake wake) : object(closing), outer(kyPyFreeing)
    {
        if (object) {
            KyPy_CallsEnd(&object, 1, kyPyFreedCause, wake, !KyPy_InCallback());
            kyPyFreeing = object;
        }
    }
    ~KyPy_FreeScope()
    {
        if (object) {
            kyPyFreeing = outer;
            KyPy_Reopened(&object, 1);
        }
    }
    KyPy_FreeScope(const KyPy_FreeScope &) = delete;
    KyPy_FreeScope &operator=(const KyPy_FreeScope &) = delete;
};

// One SDK call of a wrapper, made and left with the interpreter lock held. It keeps the first
// override error of the call apart from the enclosing call's (an override that calls a wrapper),
// and turns a native exception that escaped the SDK into a Python error with its text.
class KyPy_CallScope
{
    PyObject *outerType, *outerValue, *outerTraceback;

public:
    bool threw = false;

    KyPy_CallScope()
    {
        KyPy_ThreadErrors &errors = kyPyThreadErrors;
        outerType = errors.type;
        outerValue = errors.value;
        outerTraceback = errors.traceback;
        errors.type = errors.value = errors.traceback = NULL;
        ++errors.depth;
    }
    ~KyPy_CallScope()
    {
        KyPy_ThreadErrors &errors = kyPyThreadErrors;
        Py_XDECREF(errors.type);
        Py_XDECREF(errors.value);
        Py_XDECREF(errors.traceback);
        errors.type = outerType;
        errors.value = outerValue;
        errors.traceback = outerTraceback;
        --errors.depth;
    }
    KyPy_CallScope(const KyPy_CallScope &) = delete;
    KyPy_CallScope &operator=(const KyPy_CallScope &) = delete;

    // A native exception came out of the SDK call: an override's error kept for this call is
    // what the caller sees; otherwise the exception's own text.
    void Thrown(PyObject *type, const char *text)
    {
        threw = true;
        if (!kyPyThreadErrors.type && !PyErr_Occurred())
            PyErr_SetString(type, text);
    }
    // Makes the first override error of the call the pending Python error; whether one is pending.
    bool Finish()
    {
        KyPy_ThreadErrors &errors = kyPyThreadErrors;
        if (errors.type) {
            if (PyErr_Occurred()) {
                Py_XDECREF(errors.type);
                Py_XDECREF(errors.value);
                Py_XDECREF(errors.traceback);
            } else {
                PyErr_Restore(errors.type, errors.value, errors.traceback);
            }
            errors.type = errors.value = errors.traceback = NULL;
        }
        return PyErr_Occurred() != NULL;
    }
};
%}

%init %{
#ifdef KYPY_THREAD_ERRORS_OF_MAIN_MODULE
  kyPyThreadErrorsOf = reinterpret_cast<KyPy_ThreadErrorsOf>(PyCapsule_Import("_tavro_python._ky_thread_errors", 0));
  if (!kyPyThreadErrorsOf) return NULL;
  kyPyFreeHold = static_cast<KyPy_FreeHold *>(PyCapsule_Import("_tavro_python._ky_free_hold", 0));
  if (!kyPyFreeHold) return NULL;
  kyPyCallHold = static_cast<KyPy_CallHold *>(PyCapsule_Import("_tavro_python._ky_call_hold", 0));
  if (!kyPyCallHold) return NULL;
#else
  kyPyFreeHold = new KyPy_FreeHold;  // never destroyed: a Free may run at exit
  PyModule_AddObject(m, "_ky_free_hold", PyCapsule_New(kyPyFreeHold, "_tavro_python._ky_free_hold", NULL));
  kyPyCallHold = new KyPy_CallHold;  // never destroyed: a call may run at exit
  kyPyCallHold->closing = &KyPy_IsClosing;
  PyModule_AddObject(m, "_ky_call_hold", PyCapsule_New(kyPyCallHold, "_tavro_python._ky_call_hold", NULL));
  PyModule_AddObject(m, "_ky_thread_errors",
                     PyCapsule_New(reinterpret_cast<void *>(&KyPy_OwnThreadErrors), "_tavro_python._ky_thread_errors", NULL));
#endif
%}

// KY_SDK_CALL(ON_ERROR): the one barrier around every SDK call of the module. No native
// exception passes into Python frames: whatever escapes becomes a Python exception with its text
// (an override's own error first, as above). ON_ERROR runs when a Python error is pending after
// the call; it ends the wrapper with SWIG_fail, or decides otherwise (kyCall.threw tells whether
// the SDK call threw).
%define KY_SDK_CALL(ON_ERROR)
  KyPy_CallScope kyCall;
  try {
    $action
  } catch (Swig::DirectorException &error) {
    kyCall.Thrown(PyExc_RuntimeError, error.what());
  } catch (std::bad_alloc &error) {
    kyCall.Thrown(PyExc_MemoryError, error.what());
  } catch (std::exception &error) {
    kyCall.Thrown(PyExc_RuntimeError, error.what());
  } catch (...) {
    if (KyPy_ForcedUnwind())
      throw;  // the interpreter ends this thread
    kyCall.Thrown(PyExc_RuntimeError, "unknown C++ exception");
  }
  if (kyCall.Finish()) {
    ON_ERROR
  }
%enddef

// Every SDK call: the error of a failed override (or escaped exception) is raised once the call
// returns, instead of being returned alongside a result.
%exception {
  KY_SDK_CALL(SWIG_fail;)
}
