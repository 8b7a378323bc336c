// The one ending path of the module's objects. Whatever ends an object a program may still refer
// to goes through here: the SDK through its one hook (ky/ObjectEnds.h: the features of a node map
// made anew when a device connects again, the registers and message channel of a soft device that
// stops, the records and interfaces a later Find replaced, the buffers a pipeline deletes or a
// source frees, the factories and stores handed to a callback once it returned), and the module's
// own Free and deletion of devices, streams, pipelines and soft devices (ky_free.i). Each:
// - waits for the calls in progress on the objects and lets no new one begin (KyPy_CallsEnd,
//   ky_runtime.i; the calls counted are those of the classes of frame/ky_waited.i), so that the
//   SDK frees them only once no call of the program is inside them;
// - detaches every proxy on them: its pointer becomes null and its own flag names the cause, so
//   that every later call on it raises ReferenceError naming what ended it (ValueError: freed by
//   the program), instead of reaching freed memory or another object that took the address since.
//
// - Watched: every proxy the module makes (SWIG_NewPointerObj, the one way a wrapper, a typemap or
//   a callback argument makes one), by the identity of its object (frame/ky_waited.i) or else the
//   address it is made on. The SDK ends only what it owns: a proxy that owns its object is
//   detached only by the program's Free.
// - The hook runs on the SDK's thread, maybe with the interpreter lock, maybe holding SDK locks
//   that no call on the ended objects takes: it queues the ends, waits, and queues them once more
//   (the proxies made during the wait), together with the reopening of the objects' addresses.
//   They are applied, with the lock held, before any proxy is converted to its pointer or a new
//   one is watched (an address announced ended may be taken again only after the announcement),
//   and by a pending call of the interpreter otherwise.

%header %{
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ky/ObjectEnds.h"

struct KyPy_End {
    const void *object;
    int cause;    // kyPyFreedCause, or an ObjectEnds::Cause
    bool reopen;  // the last end of an announcement: new calls may begin on the address again
};

// A watched proxy and the pointer it was made on: a borrowed one by its SWIG object (a reference of
// the table's), one that owns its object by a weak reference to its proxy instance (a reference
// would keep the object from its deletion).
struct KyPy_WatchedProxy {
    PyObject *object;
    void *ptr;
    bool weak;

    SwigPyObject *Self() const
    {
        if (!weak)
            return reinterpret_cast<SwigPyObject *>(object);
        PyObject *proxy = PyWeakref_GetObject(object);
        return proxy && proxy != Py_None ? SWIG_Python_GetSwigThis(proxy) : NULL;
    }
    bool Gone() const { return weak ? PyWeakref_GetObject(object) == Py_None : Py_REFCNT(object) == 1; }
};

struct KyPy_Fetch;

struct KyPy_EndsTable {
    // From any thread, under the mutex: ends announced and not applied yet, and the wrappers
    // handing out an object the SDK may end, which note every end announced meanwhile.
    std::mutex mutex;
    std::vector<KyPy_End> pending;
    std::vector<KyPy_Fetch *> fetches;
    std::atomic<bool> anyPending{false};
    std::atomic<bool> callQueued{false};
    // With the interpreter lock held: the SWIG objects of the watched proxies, per identity, each
    // with a reference of the table's (let go of once the table's is the last one).
    std::unordered_map<const void *, std::vector<KyPy_WatchedProxy>> watched;
    size_t sweepAt = 4096;
};

// One table per process: the test module, which shares this frame, uses the main module's.
SWIGINTERN KyPy_EndsTable *KyPy_OwnEnds()
{
    static KyPy_EndsTable *table = new KyPy_EndsTable;  // never destroyed: ends may come at exit
    return table;
}
static KyPy_EndsTable *kyPyEnds = NULL;

// The counts of holds on an ended object let go of (ky_borrowed.i), where the module has them.
static void (*kyPyOwnerEnded)(const void *identity) = nullptr;
// The identity of an object of a class whose calls are waited for (frame/ky_waited.i); null for
// any other class.
static const void *(*kyPyWaitedIdentity)(swig_type_info *type, void *object) = nullptr;

SWIGINTERN const void *KyPy_WatchedKey(swig_type_info *type, void *object)
{
    const void *identity = kyPyWaitedIdentity ? kyPyWaitedIdentity(type, object) : nullptr;
    return identity ? identity : object;
}

// Detaches a proxy on an ended object, unless it no longer refers to it (or owns it, for an end of
// the SDK's). The object may be freed already: only the pointers are compared.
SWIGINTERN void KyPy_Detach(const KyPy_WatchedProxy &watched, const KyPy_End &end)
{
    SwigPyObject *self = watched.Self();
    if (!self || !self->ptr || self->ptr != watched.ptr)
        return;
    if (end.cause == kyPyFreedCause) {
        self->ptr = NULL;
        self->own = kyPyFreedMark;  // frame/ky_runtime.i
    } else if (self->own != SWIG_POINTER_OWN) {
        self->ptr = NULL;
        self->own = kyPyEndedMark | (end.cause << 1);
    }
}

// Applies the ends announced so far; whether there were any. Lock held.
SWIGINTERN bool KyPy_EndsApplied()
{
    KyPy_EndsTable *table = kyPyEnds;
    if (!table || !table->anyPending.load(std::memory_order_acquire))
        return false;
    std::vector<KyPy_End> ends;
    {
        std::lock_guard<std::mutex> lock(table->mutex);
        ends.swap(table->pending);
        table->anyPending.store(false, std::memory_order_release);
    }
    std::vector<PyObject *> gone;
    std::vector<const void *> reopened;
    for (const KyPy_End &end : ends) {
        if (end.reopen)
            reopened.push_back(end.object);
        if (end.cause != kyPyFreedCause && kyPyOwnerEnded)
            kyPyOwnerEnded(end.object);
        auto found = table->watched.find(end.object);
        if (found == table->watched.end())
            continue;
        for (const KyPy_WatchedProxy &watched : found->second) {
            KyPy_Detach(watched, end);
            gone.push_back(watched.object);
        }
        table->watched.erase(found);
    }
    KyPy_Reopened(reopened.data(), reopened.size());
    for (PyObject *object : gone)
        Py_DECREF(object);  // a weak reference, or a SWIG object that owns nothing: no Python code runs
    return true;
}

SWIGINTERN int KyPy_EndsAppliedQueued(void *)
{
    if (kyPyEnds)
        kyPyEnds->callQueued.store(false);
    KyPy_EndsApplied();
    return 0;
}

// A wrapper that hands out an object the SDK may end (a feature an array or a list hands out, a
// register of a soft device's map, a record or interface of a system, a soft device's message
// channel). Its SDK call finds the object, and only then can the wrapper count a call in progress
// on it: an end in between would neither wait for the wrapper nor detach the proxy it makes after
// (the end applied already), which would then reach freed memory. So the fetch is registered
// from the wrapper's start, every end announced meanwhile is noted in it (KyPy_EndsQueued), and
// the object found is taken only once counted and not noted (KyPy_Fetched): an end after that
// waits for the wrapper, which watches its proxy first. A typemap local of the out typemap.
struct KyPy_Fetch {
    std::vector<std::pair<const void *, int>> ended;  // under the table's mutex
    bool lost = false;                                // an end could not be noted (out of memory)
    bool registered = false;
    KyPy_Busy busy;

    KyPy_Fetch()
    {
        if (!kyPyEnds)
            return;
        try {
            std::lock_guard<std::mutex> lock(kyPyEnds->mutex);
            kyPyEnds->fetches.push_back(this);
            registered = true;
        } catch (...) {
            lost = true;
        }
    }
    ~KyPy_Fetch()
    {
        if (!registered)
            return;
        std::lock_guard<std::mutex> lock(kyPyEnds->mutex);
        auto &fetches = kyPyEnds->fetches;
        fetches.erase(std::find(fetches.begin(), fetches.end(), this));
    }
    KyPy_Fetch(const KyPy_Fetch &) = delete;
    KyPy_Fetch &operator=(const KyPy_Fetch &) = delete;
};

// Queues the ends of objects; false when out of memory.
SWIGINTERN bool KyPy_EndsQueued(const void *const *objects, size_t count, int cause, bool reopen)
{
    KyPy_EndsTable *table = kyPyEnds;
    try {
        std::lock_guard<std::mutex> lock(table->mutex);
        for (KyPy_Fetch *fetch : table->fetches) {
            try {
                for (size_t i = 0; i < count && !reopen; ++i)
                    fetch->ended.emplace_back(objects[i], cause);
            } catch (...) {
                fetch->lost = true;
            }
        }
        for (size_t i = 0; i < count; ++i)
            table->pending.push_back(KyPy_End{objects[i], cause, reopen});
        table->anyPending.store(true, std::memory_order_release);
        return true;
    } catch (...) {
        return false;
    }
}

// The SDK's hook: the ends, the wait for the calls in progress, the ends again with the reopening,
// and a pending call that applies them. Nothing leaves it.
SWIGINTERN void KyPy_ObjectsEnded(const void *const *objects, size_t count, ky::base::ObjectEnds::Cause cause)
{
    KyPy_EndsTable *table = kyPyEnds;
    if (!table)
        return;
    const int why = static_cast<int>(cause);
    try {
        (void) KyPy_EndsQueued(objects, count, why, false);  // a call refused meanwhile names the cause
        KyPy_CallsEnd(objects, count, why);
    } catch (...) {
        if (KyPy_ForcedUnwind())
            throw;
    }
    if (!KyPy_EndsQueued(objects, count, why, true))
        KyPy_Reopened(objects, count);  // out of memory: the addresses must not stay closed
    if (!table->callQueued.exchange(true) && (!Py_IsInitialized() || Py_AddPendingCall(&KyPy_EndsAppliedQueued, NULL) != 0))
        table->callQueued.store(false);
}

// The program's end of an object (a Free, a deletion), lock held: its proxies are detached now.
SWIGINTERN void KyPy_ProxiesEnded(const void *identity, int cause)
{
    if (identity && kyPyEnds && KyPy_EndsQueued(&identity, 1, cause, false))
        KyPy_EndsApplied();
}

// The error of a call refused because its object ended (cause). Lock held.
SWIGINTERN void KyPy_GoneError(const char *name, int cause)
{
    if (cause == kyPyFreedCause)
        PyErr_Format(PyExc_ValueError, "%s: the object is gone (freed)", name);
    else
        PyErr_Format(PyExc_ReferenceError, "%s: the object is gone: %s", name,
                     ky::base::ObjectEnds::Text(static_cast<ky::base::ObjectEnds::Cause>(cause)));
}

// Whether a call on a waited object may begin (KY_CALLS_WAITED, ky_runtime.i); else its error is
// pending. Lock held.
SWIGINTERN bool KyPy_CallBegins(KyPy_Busy &busy, PyObject *proxy, const void *identity, const char *name)
{
    KyPy_EndsApplied();  // ends announced since the proxy was converted
    int cause = kyPyFreedCause;
    if (!KyPy_MarkedSinceConverted(proxy) && busy.Enter(identity, cause))
        return true;
    KyPy_EndsApplied();  // the end that closed the object
    if (!KyPy_ProxyFreed(proxy, name))
        KyPy_GoneError(name, cause);
    return false;
}

// Whether the object a fetch's SDK call found (null: none) may be handed out: counted as a call in
// progress, and not ended since the wrapper began; else the error naming the end is pending. Lock
// held.
SWIGINTERN bool KyPy_Fetched(KyPy_Fetch &fetch, const void *object, const char *name)
{
    if (!object)
        return true;
    KyPy_FetchHeldHere();
    int cause = kyPyFreedCause;
    bool taken = fetch.busy.Enter(object, cause);
    if (taken && kyPyEnds) {
        std::lock_guard<std::mutex> lock(kyPyEnds->mutex);
        taken = !fetch.lost;
        for (const auto &end : fetch.ended) {
            if (end.first == object) {
                cause = end.second;
                taken = false;
                break;
            }
        }
    }
    if (taken)
        return true;
    fetch.busy.Leave();
    KyPy_EndsApplied();
    if (fetch.lost)
        PyErr_Format(PyExc_MemoryError, "%s: out of memory", name);
    else
        KyPy_GoneError(name, cause);
    return false;
}

// Lets go of the watched objects no proxy refers to any more: in one address's list, or all.
SWIGINTERN void KyPy_WatchedPrune(std::vector<KyPy_WatchedProxy> &objects)
{
    for (auto it = objects.begin(); it != objects.end();) {
        if (it->Gone()) {
            Py_DECREF(it->object);
            it = objects.erase(it);
        } else {
            ++it;
        }
    }
}

SWIGINTERN void KyPy_WatchedSweep(KyPy_EndsTable &table)
{
    for (auto it = table.watched.begin(); it != table.watched.end();) {
        KyPy_WatchedPrune(it->second);
        it = it->second.empty() ? table.watched.erase(it) : std::next(it);
    }
    table.sweepAt = std::max<size_t>(4096, 2 * table.watched.size());
}

// Watches a proxy just made on ptr: a borrowed one, or one that owns an object of a waited class
// (which only the program's Free ends; a constructor's bare SWIG object comes back with its
// proxy instance, KyPy_InitShadowInstance).
SWIGINTERN PyObject *KyPy_Watched(PyObject *result, void *ptr, swig_type_info *type, int flags)
{
    KyPy_EndsTable *table = kyPyEnds;
    if (!table || !result || !ptr)
        return result;
    const bool owns = (flags & SWIG_POINTER_OWN) != 0;
    if (owns && (SwigPyObject_Check(result) || !(kyPyWaitedIdentity && kyPyWaitedIdentity(type, ptr))))
        return result;
    KyPy_EndsApplied();  // ends announced before this object took the address
    SwigPyObject *self = SWIG_Python_GetSwigThis(result);
    PyObject *held = !self ? NULL : owns ? PyWeakref_NewRef(result, NULL) : reinterpret_cast<PyObject *>(self);
    if (!held) {
        PyErr_Clear();
        return result;
    }
    std::vector<KyPy_WatchedProxy> &objects = table->watched[KyPy_WatchedKey(type, ptr)];
    KyPy_WatchedPrune(objects);
    if (!owns)
        Py_INCREF(held);
    objects.push_back(KyPy_WatchedProxy{held, ptr, owns});
    if (table->watched.size() >= table->sweepAt)
        KyPy_WatchedSweep(*table);
    return result;
}

// Every conversion applies the ends first; every proxy made is watched (above).
SWIGINTERN int KyPy_ConvertPtr(PyObject *obj, void **ptr, swig_type_info *ty, int flags)
{
    KyPy_EndsApplied();
    return SWIG_Python_ConvertPtr(obj, ptr, ty, flags);
}
#undef SWIG_ConvertPtr
#define SWIG_ConvertPtr(obj, pptr, type, flags) KyPy_ConvertPtr(obj, pptr, type, flags)
// (SWIG_NewPointerObj is KyPy_NewPointerObj, ky_runtime.i, which watches through KyPy_Watched.)
#undef SWIG_InternalNewPointerObj
#define SWIG_InternalNewPointerObj(ptr, type, flags) SWIG_NewPointerObj(ptr, type, flags)
%}

// KY_FETCHED: the check of the out typemap of a pointer result whose object the SDK may end,
// declared with a local (KyPy_Fetch kyFetch): the proxy is made only once KyPy_Fetched took it.
%define KY_FETCHED
  if (!KyPy_Fetched(kyFetch, (const void *) $1, "$symname")) SWIG_fail;
%enddef

%init %{
#ifdef KYPY_ENDS_OF_MAIN_MODULE
  kyPyEnds = static_cast<KyPy_EndsTable *>(PyCapsule_Import("_tavro_python._ky_ends", 0));
  if (!kyPyEnds) return NULL;
#else
  kyPyEnds = KyPy_OwnEnds();
  PyModule_AddObject(m, "_ky_ends", PyCapsule_New(kyPyEnds, "_tavro_python._ky_ends", NULL));
  ky::base::ObjectEnds::SetHook(&KyPy_ObjectsEnded);
#endif
%}

// The other way: objects whose SDK object uses another without holding it hold that other's
// Python object themselves, as an attribute (a list of the program's own holds its features, a
// serial port the adapter it was opened with). Lock held; an object that takes no attribute (a
// bare pointer object) is left as it is.
%header %{
// Makes object hold what as its attribute name; null lets go of it.
SWIGINTERN void KyPy_Holds(PyObject *object, const char *name, PyObject *what)
{
    if (!object || object == Py_None || !PyObject_HasAttrString(object, "this"))
        return;
    if (what ? PyObject_SetAttrString(object, name, what) : PyObject_SetAttrString(object, name, Py_None))
        PyErr_Clear();
}

// Adds what to the list that object holds as its attribute name.
SWIGINTERN void KyPy_HoldsToo(PyObject *object, const char *name, PyObject *what)
{
    if (!object || object == Py_None || !what || !PyObject_HasAttrString(object, "this"))
        return;
    PyObject *held = PyObject_HasAttrString(object, name) ? PyObject_GetAttrString(object, name) : NULL;
    if (!held || !PyList_Check(held)) {
        Py_XDECREF(held);
        held = PyList_New(0);
        if (!held || PyObject_SetAttrString(object, name, held) != 0) {
            Py_XDECREF(held);
            PyErr_Clear();
            return;
        }
    }
    if (PyList_Append(held, what) != 0)
        PyErr_Clear();
    Py_DECREF(held);
}
%}
