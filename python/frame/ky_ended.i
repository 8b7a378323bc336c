// Objects the SDK ends on its own. The SDK names, through its one hook (ky/ObjectEnds.h), each
// object it ends while a program may still refer to it: the features of a node map made anew when
// a device connects again, the registers of a soft device that stops, the factories and stores
// handed to a callback once it returned. Every proxy on such an object is then detached: its
// pointer becomes null and its own flag names the cause, so that every later call on it raises
// ReferenceError naming what ended it, instead of reaching freed memory or another object that
// took the address since.
//
// - Watched: every borrowed proxy the module makes (SWIG_NewPointerObj without ownership, the one
//   way a wrapper, a typemap or a callback argument makes one), by the address it is made on.
// - The hook runs on the SDK's thread, without the interpreter lock and maybe holding SDK locks:
//   it only queues the ends. They are applied, with the lock held, before any proxy is converted
//   to its pointer or a new one is watched (an address announced ended may be taken again only
//   after the announcement), and by a pending call of the interpreter otherwise.

%header %{
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ky/ObjectEnds.h"

struct KyPy_EndsTable {
    // From any thread, under the mutex: ends announced and not applied yet.
    std::mutex mutex;
    std::vector<std::pair<const void *, ky::base::ObjectEnds::Cause>> pending;
    std::atomic<bool> anyPending{false};
    std::atomic<bool> callQueued{false};
    // With the interpreter lock held: the SWIG objects of the watched proxies, per address, each
    // with a reference of the table's (let go of once the table's is the last one).
    std::unordered_map<const void *, std::vector<PyObject *>> watched;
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

// Applies the ends announced so far; whether there were any. Lock held.
SWIGINTERN bool KyPy_EndsApplied()
{
    KyPy_EndsTable *table = kyPyEnds;
    if (!table || !table->anyPending.load(std::memory_order_acquire))
        return false;
    std::vector<std::pair<const void *, ky::base::ObjectEnds::Cause>> ends;
    {
        std::lock_guard<std::mutex> lock(table->mutex);
        ends.swap(table->pending);
        table->anyPending.store(false, std::memory_order_release);
    }
    std::vector<PyObject *> gone;
    for (const auto &end : ends) {
        if (kyPyOwnerEnded)
            kyPyOwnerEnded(end.first);
        auto found = table->watched.find(end.first);
        if (found == table->watched.end())
            continue;
        for (PyObject *object : found->second) {
            SwigPyObject *self = reinterpret_cast<SwigPyObject *>(object);
            if (self->ptr == end.first && self->own != SWIG_POINTER_OWN) {
                self->ptr = NULL;
                self->own = kyPyEndedMark | (static_cast<int>(end.second) << 1);  // frame/ky_runtime.i
            }
            gone.push_back(object);
        }
        table->watched.erase(found);
    }
    for (PyObject *object : gone)
        Py_DECREF(object);  // a SWIG object that owns nothing: no Python code runs
    return true;
}

SWIGINTERN int KyPy_EndsAppliedQueued(void *)
{
    if (kyPyEnds)
        kyPyEnds->callQueued.store(false);
    KyPy_EndsApplied();
    return 0;
}

// The SDK's hook: queues the ends, and a pending call that applies them.
SWIGINTERN void KyPy_ObjectsEnded(const void *const *objects, size_t count, ky::base::ObjectEnds::Cause cause)
{
    KyPy_EndsTable *table = kyPyEnds;
    if (!table)
        return;
    try {
        std::lock_guard<std::mutex> lock(table->mutex);
        for (size_t i = 0; i < count; ++i)
            table->pending.emplace_back(objects[i], cause);
        table->anyPending.store(true, std::memory_order_release);
    } catch (...) {
        return;  // out of memory: the SDK goes on; nothing leaves the hook
    }
    if (!table->callQueued.exchange(true) && (!Py_IsInitialized() || Py_AddPendingCall(&KyPy_EndsAppliedQueued, NULL) != 0))
        table->callQueued.store(false);
}

// Lets go of the watched objects no proxy refers to any more: in one address's list, or all.
SWIGINTERN void KyPy_WatchedPrune(std::vector<PyObject *> &objects)
{
    for (auto it = objects.begin(); it != objects.end();) {
        if (Py_REFCNT(*it) == 1) {
            Py_DECREF(*it);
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

// Watches a borrowed proxy just made on ptr.
SWIGINTERN PyObject *KyPy_Watched(PyObject *result, void *ptr, int flags)
{
    KyPy_EndsTable *table = kyPyEnds;
    if (!table || !result || !ptr || (flags & SWIG_POINTER_OWN))
        return result;
    KyPy_EndsApplied();  // ends announced before this object took the address
    SwigPyObject *self = SWIG_Python_GetSwigThis(result);
    if (!self) {
        PyErr_Clear();
        return result;
    }
    std::vector<PyObject *> &objects = table->watched[ptr];
    KyPy_WatchedPrune(objects);
    Py_INCREF(reinterpret_cast<PyObject *>(self));
    objects.push_back(reinterpret_cast<PyObject *>(self));
    if (table->watched.size() >= table->sweepAt)
        KyPy_WatchedSweep(*table);
    return result;
}

// Every conversion applies the ends first; every borrowed proxy made is watched (above).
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
