// Borrowed objects hold their owner. What the module hands out as borrowed (an image of a buffer,
// a numpy view of memory, a parameter array or feature of a device or stream, a buffer retrieved
// from a pipeline until ReleaseBuffer, a discovery record or interface) keeps the Python object it
// came from alive as long as it lives, so that dropping the owner never leaves it on freed memory
// (the plain borrowed rule of the SDK would; a record or interface replaced by a Find ends
// instead, ky_system.i):
// - a borrowed proxy has as its attribute _ky_owner, a view as its base, a hold: an object that
//   references the owner's Python object and counts, per native owner, the holds and the views
//   alive (a view of attached memory has the attached array as its base instead; a view of a
//   buffer's own memory shares its block and references no Python object, ky_buffer_memory.i);
// - the collector sees what a hold references, so that a cycle through a hold (a sink that keeps
//   an argument of its callback, which holds the object the sink is registered with) is collected
//   like any other;
// - KyDevice_Free and KyStream_Free with borrowed objects alive disconnect or close at once and
//   leave the deletion to the last hold; the proxy given to Free is marked freed, so that using
//   it again, or freeing it twice, raises ValueError instead of reaching freed memory;
// - the memory of buffers and the program's buffers queued on a stream: ky_buffer_memory.i.

%header %{
#include <memory>

struct KyPy_Owner {
    int holds = 0;                     // holds alive (views included)
    int views = 0;                     // views of its memory alive
    void (*deleter)(void *) = nullptr;  // a Free left to the last hold
    void *native = nullptr;
    uint64_t generation = 0;  // which object at the identity the counts are of (KyPy_OwnerEnded)
};

// Per native owner identity; used only with the interpreter lock held.
SWIGINTERN std::unordered_map<const void *, KyPy_Owner> &KyPy_Owners()
{
    static std::unordered_map<const void *, KyPy_Owner> *owners = new std::unordered_map<const void *, KyPy_Owner>;
    return *owners;
}

struct KyPy_HoldData {
    PyObject *owner;  // null: a view that shares its memory (memory) and holds no object
    const void *identity;
    bool view;
    std::shared_ptr<const void> memory;  // a view's: the buffer memory it is on (null: none)
    uint64_t generation = 0;             // of the owner's counts when the hold was made
    const void *buffer = nullptr;        // the buffer the borrowed proxy comes from (ky_given_back.i)
};

// The SDK ended the object at identity (ky_ended.i): its counts go, so that an object that takes
// the address next starts without them; the holds still alive on the ended one count no more.
SWIGINTERN void KyPy_GivenBackEnded(const void *identity);  // ky_given_back.i
static void KyPy_OwnerEnded(const void *identity)
{
    KyPy_GivenBackEnded(identity);
    auto owner = KyPy_Owners().find(identity);
    if (owner != KyPy_Owners().end() && !owner->second.deleter)
        KyPy_Owners().erase(owner);
}

// A hold, of a type the collector traverses. It has no clear function: the collector breaks a
// cycle through it at the proxies' dicts, and what it references lives until it goes, so that
// nothing borrowed outlives what it came from, whatever order the cycle is cleared in.
struct KyPy_Hold {
    PyObject_HEAD
    KyPy_HoldData *data;
};
static PyTypeObject *kyPyHoldType = NULL;

// The data of a hold; null for any other object (without raising).
SWIGINTERN KyPy_HoldData *KyPy_HoldOf(PyObject *object)
{
    return object && kyPyHoldType && Py_TYPE(object) == kyPyHoldType ? reinterpret_cast<KyPy_Hold *>(object)->data
                                                                      : NULL;
}

SWIGINTERN int KyPy_HoldTraverse(PyObject *self, visitproc visit, void *arg)
{
    if (KyPy_HoldData *data = KyPy_HoldOf(self))
        Py_VISIT(data->owner);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Deferred deletions under way: the end of the interpreter waits for them (ky_exit.i). One that
// runs on an SDK thread (the last hold was a callback's argument) would otherwise find the
// interpreter finalizing when it takes the lock back, and park that thread for good inside the
// SDK's dispatch, where the process's exit then waits for it.
struct KyPy_DeferredFrees {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};
SWIGINTERN KyPy_DeferredFrees &KyPy_Deferred()
{
    static KyPy_DeferredFrees *frees = new KyPy_DeferredFrees;  // never destroyed: used at exit
    return *frees;
}

// Waits, with the interpreter lock released, until no deferred deletion runs (each has taken the
// lock back by then). Lock held.
SWIGINTERN void KyPy_DeferredFreesEnded()
{
    KyPy_DeferredFrees &frees = KyPy_Deferred();
    KyPy_ThreadAllow allow;
    {
        std::unique_lock<std::mutex> lock(frees.mutex);
        frees.done.wait(lock, [&] { return frees.running == 0; });
    }
    allow.end();
}

// The deletion of a deferred Free runs without the interpreter lock (the SDK joins threads that
// may wait for it), and nothing it throws leaves it. It counts as under way until it took the
// lock back (above). Inside a callback (the last hold was the callback's argument) it waits for no
// other thread's call, which may be waiting for the callback: the last of them deletes instead.
SWIGINTERN void KyPy_RunDeferredFree(void (*deleter)(void *), void *native, const void *identity)
{
    if (KyPy_HandOverDeletion(identity, native, deleter))
        return;
    PyObject *type = NULL, *value = NULL, *traceback = NULL;
    PyErr_Fetch(&type, &value, &traceback);
    KyPy_DeferredFrees &frees = KyPy_Deferred();
    {
        std::lock_guard<std::mutex> lock(frees.mutex);
        ++frees.running;
    }
    KyPy_ThreadAllow allow;
    try {
        KyPy_WaitOthersOut(&identity, 1);
        deleter(native);
    } catch (...) {
    }
    allow.end();
    {
        std::lock_guard<std::mutex> lock(frees.mutex);
        --frees.running;
    }
    frees.done.notify_all();
    KyPy_KeptOwnerGone(identity);
    PyErr_Restore(type, value, traceback);
}

SWIGINTERN void KyPy_HoldGone(KyPy_HoldData *hold)
{
    void (*deleter)(void *) = nullptr;
    void *native = nullptr;
    auto &owners = KyPy_Owners();
    auto owner = owners.find(hold->identity);
    if (owner != owners.end() && owner->second.generation == hold->generation) {
        owner->second.views -= hold->view ? 1 : 0;
        if (--owner->second.holds <= 0) {
            deleter = owner->second.deleter;
            native = owner->second.native;
            owners.erase(owner);
        }
    }
    PyObject *object = hold->owner;
    const void *identity = hold->identity;
    delete hold;
    if (deleter)
        KyPy_RunDeferredFree(deleter, native, identity);
    Py_XDECREF(object);
}

// A hold's counts and reference go once its object is freed: letting them go may run Python code
// (the owner's last reference, a Free left to the last hold).
SWIGINTERN void KyPy_HoldDealloc(PyObject *self)
{
    PyObject_GC_UnTrack(self);
    KyPy_HoldData *hold = KyPy_HoldOf(self);
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
    if (hold)
        KyPy_HoldGone(hold);
}

// A new hold of owner (identity: its native object's; memory: a view's share of buffer memory);
// null with an error pending on failure.
SWIGINTERN PyObject *KyPy_NewHold(PyObject *owner, const void *identity, bool view,
                                  std::shared_ptr<const void> memory = nullptr)
{
    if (!kyPyHoldType &&
        !(kyPyHoldType = KyPy_TracedType("tavro_python._Hold", sizeof(KyPy_Hold), &KyPy_HoldDealloc, &KyPy_HoldTraverse)))
        return NULL;
    KyPy_HoldData *hold = new KyPy_HoldData{owner, identity, view, std::move(memory)};
    KyPy_Hold *object = PyObject_GC_New(KyPy_Hold, kyPyHoldType);
    if (!object) {
        delete hold;
        return NULL;
    }
    object->data = hold;
    Py_XINCREF(owner);
    static uint64_t generations = 0;
    KyPy_Owner &counts = KyPy_Owners()[identity];
    if (counts.generation == 0)
        counts.generation = ++generations;
    hold->generation = counts.generation;
    ++counts.holds;
    counts.views += view ? 1 : 0;
    if (owner)
        PyObject_GC_Track(object);
    return reinterpret_cast<PyObject *>(object);
}

SWIGINTERN const void *KyPy_BufferOrigin(PyObject *owner, const void *identity);  // ky_given_back.i

// Makes a borrowed proxy just handed out hold owner, the Python object it came from. A result
// that takes no attribute (None, a bare pointer object) is left as it is.
SWIGINTERN void KyPy_BorrowedFrom(PyObject *borrowed, PyObject *owner, const void *identity)
{
    if (!borrowed || borrowed == Py_None || !owner || owner == Py_None || !identity || !PyObject_HasAttrString(borrowed, "this"))
        return;
    PyObject *hold = KyPy_NewHold(owner, identity, false);
    if (hold)
        KyPy_HoldOf(hold)->buffer = KyPy_BufferOrigin(owner, identity);
    if (!hold || PyObject_SetAttrString(borrowed, "_ky_owner", hold) != 0)
        PyErr_Clear();
    Py_XDECREF(hold);
}

SWIGINTERN bool KyPy_MemoryShare(PyObject *owner, PyArrayObject *view, std::shared_ptr<const void> &share);  // ky_buffer_memory.i

// A view of memory owner lends: its base becomes a hold counted as a view of identity. On a
// block of buffer memory (KyPy_MemoryShare) the hold shares that block, so that the view's
// memory lives as long as the view whatever the SDK does with the buffer meanwhile, and
// references no Python object (a buffer that keeps its own view is no cycle); else it references
// owner. Takes the array's reference; null with an error pending on failure.
SWIGINTERN PyObject *KyPy_HeldView(PyObject *array, PyObject *owner, const void *identity)
{
    if (!array || !owner || owner == Py_None || PyArray_SIZE(reinterpret_cast<PyArrayObject *>(array)) == 0)
        return array;  // an empty view has no memory of the owner's
    std::shared_ptr<const void> memory;
    if (!KyPy_MemoryShare(owner, reinterpret_cast<PyArrayObject *>(array), memory)) {
        Py_DECREF(array);
        return NULL;
    }
    PyObject *referenced = memory ? NULL : owner;
    PyObject *hold = KyPy_NewHold(referenced, identity, true, std::move(memory));
    if (!hold || PyArray_SetBaseObject(reinterpret_cast<PyArrayObject *>(array), hold) != 0) {
        Py_DECREF(array);
        return NULL;
    }
    return array;
}

// A view whose base is base itself (an attached array the memory belongs to).
SWIGINTERN PyObject *KyPy_ViewOn(PyObject *array, PyObject *base)
{
    if (!array || !base)
        return array;
    Py_INCREF(base);
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject *>(array), base) != 0) {
        Py_DECREF(array);
        return NULL;
    }
    return array;
}

// ----- Explicit Free
// Whether the object may be freed now. With holds alive it is not: the deletion goes to the
// last hold, and true is returned only when there was none.
SWIGINTERN bool KyPy_FreeNow(const void *identity, void *native, void (*deleter)(void *))
{
    auto owner = KyPy_Owners().find(identity);
    if (owner == KyPy_Owners().end() || owner->second.holds <= 0)
        return true;
    owner->second.deleter = deleter;
    owner->second.native = native;
    return false;
}
%}

%init %{
  kyPyOwnerEnded = &KyPy_OwnerEnded;
%}
