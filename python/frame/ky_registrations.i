// Registrations keep what the SDK calls back alive. The SDK holds sinks, sources and
// notifications by plain pointer; a Python object handed to it is held by its registration until
// it is unregistered (or replaced), or until its owner is deleted, so that a program that drops
// its own reference never leaves the SDK calling freed memory.
//
// - Owner: the SDK object the sink is given to, by its most derived address (one owner whether
//   reached as KySoftDeviceGEV or IKySoftDeviceGEV). Objects that belong to another (the register
//   map and registers of a soft device, the factory its sink is given in OnCreateCustomRegisters,
//   the parameter array of a device or stream and its features) lead to that owner, so their
//   sinks go with it. A sink added to an object that reached Python some other way (a register
//   handed to a register sink) is held by that object until it is removed.
// - Held: the Python object given and, for a director reached through another object, the
//   director's own Python object; for a director, also the SWIG object that owns its native part,
//   so that the director lives until the registration is let go, whatever happens to its Python
//   object (the collector may clear that object in a cycle, and with it its "this").
// - Released: after the SDK call that unregisters succeeded, or after the owner's deletion
//   (delete_ functions, KyDevice_Free, KyStream_Free), always with the interpreter lock held by a
//   wrapper. A director that nothing holds any more has its method cache emptied, so that it dies
//   with the program's last reference. The references go once every walk of the SDK over its
//   sinks that began before has ended (a walk may still call a sink unregistered meanwhile).
// - Seen by the collector: a registration made with the owner's own proxy (the one whose deletion
//   deletes the owner, as a device the program made) has its Python objects held by that proxy, in
//   an object the collector traverses (below), so that a sink that refers to its owner's proxy
//   forms a cycle that is collected like any other. The collector clears the cycle's objects in
//   any order; the owner's deletion, wherever it comes, lets the registration go, and only then
//   the director's native part.

%header %{
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "ky/SinkCalls.h"

// The identity of an SDK object: its most derived address.
template <typename T>
SWIGINTERN const void *KyPy_Identity(T *object)
{
    if constexpr (std::is_polymorphic<T>::value)
        return object ? dynamic_cast<const void *>(object) : nullptr;
    else
        return object;
}

// What an entry of the registry keeps for its owner.
enum class KyPy_KeptKind {
    Sink,           // a sink or source registered with the owner: any number per owner
    Notification,   // the owner's user-set notification: one per owner, a new one replaces it
    Stream,         // a pipeline's hold of its stream: one per pipeline
    AttachedArray,  // the array attached to a buffer or its image: one per buffer
    PartArray,      // an array attached to a part of the buffer: one per part memory
};

struct KyPy_KeptEntry {
    KyPy_KeptKind kind;
    const void *owner;         // the root identity of what it is kept for (the buffer of an array)
    const void *sink;          // Sink, Notification: the registered object's identity; else null
    const void *partMemory;    // PartArray: where the part's memory begins; else null
    Swig::Director *director;  // Sink, Notification: the registered director, if it is one
    PyObject *object;          // held: the object given, the stream's hold, or the array
    PyObject *self;            // a director's own Python object, when another object was given
    PyObject *holder = NULL;   // Sink, Notification: the holder of object and self, if not the table
    PyObject *native = NULL;   // held: the SWIG object that owns the director (its deletion deletes it)
};

// The object an object belongs to, with both objects' dynamic types: an address is taken for that
// object only while it holds an object of the recorded type, so that a new object at the address
// of one that went unnoticed (a feature of a buffer's chunk array) belongs to nothing.
struct KyPy_Parent {
    const void *parent;
    const std::type_info *type;
    const std::type_info *parentType;
};

struct KyPy_KeptTable {
    std::vector<KyPy_KeptEntry> entries;
    std::unordered_map<const void *, KyPy_Parent> parents;  // object -> the object it belongs to
};

// The dynamic type of an SDK object (its static type for a class without virtual functions).
template <typename T>
SWIGINTERN const std::type_info *KyPy_TypeOf(T *object)
{
    if constexpr (std::is_polymorphic<T>::value)
        return object ? &typeid(*object) : nullptr;
    else
        return object ? &typeid(T) : nullptr;
}

// Used only with the interpreter lock held. Never destroyed: it may hold objects at exit.
SWIGINTERN KyPy_KeptTable &KyPy_Kept()
{
    static KyPy_KeptTable *table = new KyPy_KeptTable;
    return *table;
}

SWIGINTERN const void *KyPy_KeptRoot(const void *object, const std::type_info *type)
{
    auto &parents = KyPy_Kept().parents;
    for (int depth = 0; object && type && depth < 8; ++depth) {
        auto parent = parents.find(object);
        if (parent == parents.end())
            break;
        if (*parent->second.type != *type) {
            parents.erase(parent);  // another object lives there now
            break;
        }
        object = parent->second.parent;
        type = parent->second.parentType;
    }
    return object;
}

// Records that child belongs to parent.
template <typename Child, typename Parent>
SWIGINTERN void KyPy_KeptParent(Child *child, Parent *parent)
{
    const void *childIdentity = KyPy_Identity(child), *parentIdentity = KyPy_Identity(parent);
    if (childIdentity && parentIdentity && childIdentity != parentIdentity)
        KyPy_Kept().parents[childIdentity] = KyPy_Parent{parentIdentity, KyPy_TypeOf(child), KyPy_TypeOf(parent)};
}

// References let go: the SDK may have started a walk over its sinks before the unregistration
// (ky/SinkCalls.h), and a call of that walk must still find the sink's director alive. So they
// wait here, with the SDK's mark taken when they were let go, until every walk begun by then has
// ended; the end of the oldest walk under way schedules the check on the main thread.
struct KyPy_SettlingEntry {
    PyObject *object;
    uint64_t mark;
};

SWIGINTERN std::vector<KyPy_SettlingEntry> &KyPy_Settling()
{
    static std::vector<KyPy_SettlingEntry> *settling = new std::vector<KyPy_SettlingEntry>;
    return *settling;
}
static std::atomic<bool> kyPySettling{false};      // KyPy_Settling() holds something
static std::atomic<bool> kyPySettleQueued{false};  // a check waits among the pending calls

// Drops the references whose walks have all ended (lock held). Marks only grow along the list.
SWIGINTERN void KyPy_DropSettled()
{
    std::vector<KyPy_SettlingEntry> &settling = KyPy_Settling();
    size_t settled = 0;
    while (settled < settling.size() && ky::base::SinkCalls::Settled(settling[settled].mark))
        ++settled;
    if (settled == 0)
        return;
    std::vector<KyPy_SettlingEntry> gone(settling.begin(), settling.begin() + settled);
    settling.erase(settling.begin(), settling.begin() + settled);
    kyPySettling.store(!settling.empty());
    for (const KyPy_SettlingEntry &entry : gone)
        Py_DECREF(entry.object);  // may run Python code, and let go of more
}

// A pending call of the interpreter: runs on the main thread with the lock held.
SWIGINTERN int KyPy_DropSettledQueued(void *)
{
    kyPySettleQueued.store(false);
    KyPy_DropSettled();
    return 0;
}

// The SDK's settle hook, on the thread whose walk ended: it must not wait for the interpreter
// lock (that thread may hold what a Python thread waits for), so the check is queued.
SWIGINTERN void KyPy_SinkWalksSettled()
{
    if (!kyPySettling.load() || kyPySettleQueued.exchange(true))
        return;
    if (!Py_IsInitialized() || Py_AddPendingCall(&KyPy_DropSettledQueued, NULL) != 0)
        kyPySettleQueued.store(false);
}

// The holder of the registrations of an owner's own proxy (its attribute _ky_registered): the
// references of those entries live here rather than in the table, where the collector sees them.
// It never lets go of them during a collection (it has no clear function: the collector breaks
// the cycle at the proxies' attributes, and the owner's deletion lets the registrations go, while
// the table keeps each director's native part until then); should it go while its entries are
// still registered (the owner outlived the proxy), the table takes them back.
struct KyPy_Registered {
    PyObject_HEAD
    std::vector<PyObject *> *items;
};

SWIGINTERN int KyPy_RegisteredTraverse(PyObject *self, visitproc visit, void *arg)
{
    if (std::vector<PyObject *> *items = reinterpret_cast<KyPy_Registered *>(self)->items)
        for (PyObject *item : *items)
            Py_VISIT(item);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Takes one reference to object out of the holder, which gives it to the caller.
SWIGINTERN void KyPy_RegisteredTake(PyObject *holder, PyObject *object)
{
    std::vector<PyObject *> &items = *reinterpret_cast<KyPy_Registered *>(holder)->items;
    auto found = std::find(items.begin(), items.end(), object);
    if (object && found != items.end())
        items.erase(found);
}

SWIGINTERN void KyPy_RegisteredDealloc(PyObject *self)
{
    PyObject_GC_UnTrack(self);
    for (KyPy_KeptEntry &entry : KyPy_Kept().entries) {
        if (entry.holder == self) {
            KyPy_RegisteredTake(self, entry.object);
            KyPy_RegisteredTake(self, entry.self);
            entry.holder = NULL;
        }
    }
    std::vector<PyObject *> *items = reinterpret_cast<KyPy_Registered *>(self)->items;
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
    for (PyObject *item : *items)
        Py_DECREF(item);
    delete items;
}

// A type of the module's own whose objects the collector traverses and never clears (each user
// says why); null with an error pending on failure. The type keeps name: a literal.
SWIGINTERN PyTypeObject *KyPy_TracedType(const char *name, int size, destructor dealloc, traverseproc traverse)
{
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
                           {Py_tp_traverse, reinterpret_cast<void *>(traverse)},
                           {0, NULL}};
    PyType_Spec spec = {name, size, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
    return reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&spec));
}

// A new holder; null with an error pending on failure.
SWIGINTERN PyObject *KyPy_NewRegistered()
{
    static PyTypeObject *type = NULL;
    if (!type && !(type = KyPy_TracedType("tavro_python._Registered", sizeof(KyPy_Registered),
                                          &KyPy_RegisteredDealloc, &KyPy_RegisteredTraverse)))
        return NULL;
    KyPy_Registered *holder = PyObject_GC_New(KyPy_Registered, type);
    if (!holder)
        return NULL;
    holder->items = new std::vector<PyObject *>;
    PyObject_GC_Track(holder);
    return reinterpret_cast<PyObject *>(holder);
}

// Hands the references of the root's registrations that the table holds to the holder of its
// Python object, when that is the proxy whose deletion deletes the root.
SWIGINTERN void KyPy_KeptSeenFrom(const void *root, PyObject *object)
{
    SwigPyObject *self = object && object != Py_None && !SwigPyObject_Check(object) ? SWIG_Python_GetSwigThis(object) : NULL;
    if (!self || !self->ptr || !(self->own & SWIG_POINTER_OWN)) {
        PyErr_Clear();
        return;
    }
    PyObject *holder = PyObject_HasAttrString(object, "_ky_registered") ? PyObject_GetAttrString(object, "_ky_registered") : NULL;
    if (holder && Py_TYPE(holder)->tp_dealloc != &KyPy_RegisteredDealloc)
        Py_CLEAR(holder);
    if (!holder && (!(holder = KyPy_NewRegistered()) || PyObject_SetAttrString(object, "_ky_registered", holder) != 0)) {
        Py_XDECREF(holder);
        PyErr_Clear();
        return;
    }
    std::vector<PyObject *> &items = *reinterpret_cast<KyPy_Registered *>(holder)->items;
    for (KyPy_KeptEntry &entry : KyPy_Kept().entries) {
        if (entry.owner != root || entry.holder ||
            (entry.kind != KyPy_KeptKind::Sink && entry.kind != KyPy_KeptKind::Notification))
            continue;
        for (PyObject *held : {entry.object, entry.self})
            if (held)
                items.push_back(held);
        entry.holder = holder;
    }
    Py_DECREF(holder);  // the proxy's attribute keeps it
}

// Entries taken out of the table take their references back from their holders.
SWIGINTERN void KyPy_KeptUnheld(std::vector<KyPy_KeptEntry> &gone)
{
    for (KyPy_KeptEntry &entry : gone) {
        if (entry.holder) {
            KyPy_RegisteredTake(entry.holder, entry.object);
            KyPy_RegisteredTake(entry.holder, entry.self);
            entry.holder = NULL;
        }
    }
}

// Lets the entries go, and then more objects (references of their own): the entries' directors'
// caches are emptied when nothing else holds them, then the references are dropped once no walk
// of the SDK may reach them (which may run Python code, so the table is not being walked).
SWIGINTERN void KyPy_KeptRelease(std::vector<KyPy_KeptEntry> &gone, const std::vector<PyObject *> &more = {})
{
    KyPy_KeptUnheld(gone);
    const std::vector<KyPy_KeptEntry> &entries = KyPy_Kept().entries;
    for (const KyPy_KeptEntry &entry : gone) {
        bool held = false;
        for (const KyPy_KeptEntry &other : entries)
            held = held || other.sink == entry.sink;
        if (!held && entry.director)
            KyPy_ClearMethodCache(entry.director);
    }
    const uint64_t mark = ky::base::SinkCalls::Mark();
    for (KyPy_KeptEntry &entry : gone) {
        if (entry.self)
            KyPy_Settling().push_back(KyPy_SettlingEntry{entry.self, mark});
        if (entry.object)
            KyPy_Settling().push_back(KyPy_SettlingEntry{entry.object, mark});
        if (entry.native)
            KyPy_Settling().push_back(KyPy_SettlingEntry{entry.native, mark});
    }
    for (PyObject *object : more)
        KyPy_Settling().push_back(KyPy_SettlingEntry{object, mark});
    kyPySettling.store(!KyPy_Settling().empty());
    KyPy_DropSettled();
}

// Takes out the entries that match; all of them, or the first one only.
template <typename Match>
SWIGINTERN std::vector<KyPy_KeptEntry> KyPy_KeptTake(Match match, bool all)
{
    std::vector<KyPy_KeptEntry> &entries = KyPy_Kept().entries, gone;
    for (auto it = entries.begin(); it != entries.end();) {
        if (match(*it)) {
            gone.push_back(*it);
            it = entries.erase(it);
            if (!all)
                break;
        } else {
            ++it;
        }
    }
    return gone;
}

// The native part of a Python object the SDK may still point to stays when the object goes: its
// SWIG object no longer owns it (a director whose Python object died then raises on a forwarded
// call, ky_callbacks.i).
SWIGINTERN void KyPy_NativeOutlives(PyObject *object)
{
    SwigPyObject *self = object && object != Py_None ? SWIG_Python_GetSwigThis(object) : NULL;
    if (!self)
        PyErr_Clear();
    for (; self; self = reinterpret_cast<SwigPyObject *>(self->next))
        self->own &= ~SWIG_POINTER_OWN;
}

// At exit, before the interpreter finalizes (ky_exit.i): the sinks, sources and notifications
// registered, and those still settling, are let go while the interpreter can finalize them (their
// __del__ and their files' buffers run). The SDK may still point to them: their native parts stay.
// Lock held.
SWIGINTERN void KyPy_KeptLetGoForExit()
{
    std::vector<KyPy_KeptEntry> gone = KyPy_KeptTake(
        [](const KyPy_KeptEntry &e) { return e.kind == KyPy_KeptKind::Sink || e.kind == KyPy_KeptKind::Notification; },
        true);
    KyPy_KeptUnheld(gone);
    std::vector<PyObject *> drop;
    for (const KyPy_KeptEntry &entry : gone) {
        if (entry.director)
            KyPy_ClearMethodCache(entry.director);
        for (PyObject *object : {entry.object, entry.self, entry.native}) {
            if (object) {
                KyPy_NativeOutlives(object);
                drop.push_back(object);
            }
        }
    }
    for (const KyPy_SettlingEntry &entry : KyPy_Settling()) {
        KyPy_NativeOutlives(entry.object);
        drop.push_back(entry.object);
    }
    KyPy_Settling().clear();
    kyPySettling.store(false);
    for (PyObject *object : drop)
        Py_DECREF(object);  // may run Python code
}

// What a registration wrapper does with the object it is given: keeps it (Add), lets go of it
// (Remove), or keeps it as the owner's one entry of its kind, letting go of the one there before
// (Replace).
struct KyPy_RegistrationKind {
    enum Action { Add, Remove, Replace } action;
    KyPy_KeptKind kept;
};

// A new entry of a registration; it takes references of its own. A director's native part is
// held apart from its Python object: while the SDK may call the director it must not be deleted,
// and the collector, which may clear the Python object of a sink in a cycle (and with it the SWIG
// object that owns the director), does not see that SWIG object, nor this reference.
SWIGINTERN void KyPy_KeptAdd(KyPy_KeptKind kind, const void *owner, const void *sink, Swig::Director *director,
                             PyObject *object, PyObject *self)
{
    PyObject *directorSelf = director ? director->swig_get_self() : NULL;
    PyObject *native = directorSelf ? reinterpret_cast<PyObject *>(SWIG_Python_GetSwigThis(directorSelf)) : NULL;
    if (!native)
        PyErr_Clear();
    Py_INCREF(object);
    Py_XINCREF(self);
    Py_XINCREF(native);
    KyPy_KeptEntry entry{kind, owner, sink, nullptr, director, object, self};
    entry.native = native;
    KyPy_Kept().entries.push_back(entry);
}

// Keeps object as owner's one entry of the kind (an owner's notification, a pipeline's stream, a
// buffer's attached array), letting go of the one there before; null keeps nothing. The entry
// takes references of its own.
SWIGINTERN void KyPy_KeepOne(KyPy_KeptKind kind, const void *owner, const void *sink,
                             Swig::Director *director, PyObject *object, PyObject *self)
{
    std::vector<KyPy_KeptEntry> gone =
        KyPy_KeptTake([&](const KyPy_KeptEntry &e) { return e.owner == owner && e.kind == kind; }, true);
    if (object)
        KyPy_KeptAdd(kind, owner, sink, director, object, self);
    KyPy_KeptRelease(gone);
}

// After a successful registration call of the given kind: keeps, replaces or lets go of the
// Python object given for the sink (its identity, and its director if it is one). owner is the
// registering object's identity and ownerType its type (null for the process-wide registrations).
SWIGINTERN void KyPy_RegistrationOf(const KyPy_RegistrationKind &kind, const void *owner,
                                    const std::type_info *ownerType, const void *identity,
                                    Swig::Director *director, PyObject *input, const KyResult &result)
{
    if (!result.IsOK())
        return;
    const void *root = KyPy_KeptRoot(owner, ownerType);
    PyObject *self = director ? director->swig_get_self() : NULL;
    if (self == input)
        self = NULL;
    if (kind.action == KyPy_RegistrationKind::Replace) {
        KyPy_KeepOne(kind.kept, root, identity, director, identity ? input : NULL, self);
        return;
    }
    std::vector<KyPy_KeptEntry> gone;
    if (kind.action == KyPy_RegistrationKind::Remove) {
        gone = KyPy_KeptTake([&](const KyPy_KeptEntry &e) { return e.owner == root && e.sink == identity; }, false);
    } else if (identity) {
        KyPy_KeptAdd(kind.kept, root, identity, director, input, self);
    }
    KyPy_KeptRelease(gone);
}

template <typename Owner, typename Sink>
SWIGINTERN void KyPy_Registration(const KyPy_RegistrationKind &kind, Owner *owner, Sink *sink, PyObject *input,
                                  const KyResult &result)
{
    KyPy_RegistrationOf(kind, KyPy_Identity(owner), KyPy_TypeOf(owner), KyPy_Identity(sink),
                        dynamic_cast<Swig::Director *>(sink), input, result);
}

SWIGINTERN void KyPy_OwnerObjectGone(const void *owner);  // frame/ky_holds.i
SWIGINTERN std::vector<PyObject *> KyPy_QueuedGone(const void *stream);  // below

// After the owner was deleted: lets go of everything registered with it. The owner and whatever
// belongs to it, at any depth (a feature of its parameter array), leave the parents map too: their
// addresses are free for new objects, which belong to nothing yet (a new device at the address of
// a deleted array's feature would otherwise hand its registrations to that array).
SWIGINTERN void KyPy_KeptOwnerGone(const void *owner)
{
    if (!owner)
        return;
    std::vector<KyPy_KeptEntry> gone =
        KyPy_KeptTake([&](const KyPy_KeptEntry &e) { return e.owner == owner; }, true);
    const std::vector<PyObject *> queued = KyPy_QueuedGone(owner);
    auto &parents = KyPy_Kept().parents;
    parents.erase(owner);
    KyPy_OwnerObjectGone(owner);
    std::vector<const void *> family{owner};
    for (size_t i = 0; i < family.size(); ++i) {
        for (auto it = parents.begin(); it != parents.end();) {
            if (it->second.parent == family[i]) {
                family.push_back(it->first);
                it = parents.erase(it);
            } else {
                ++it;
            }
        }
    }
    KyPy_KeptRelease(gone, queued);
}
%}

%init %{
  ky::base::SinkCalls::SetSettleHook(&KyPy_SinkWalksSettled);
%}

// The kind of every registration wrapper (SWIG's flat name): KY_REGISTRATION(Name, Add),
// KY_REGISTRATION(Name, Remove) for sinks and sources, or KY_REGISTRATION_ONE(Name, Kind) for the
// owner's one object of a kind. A wrapper that takes a registered object (the typemaps below) and
// has no kind here does not compile.
%define KY_REGISTRATION(NAME, ACTION)
%header %{
static const KyPy_RegistrationKind KyPy_KindOf_##NAME = {KyPy_RegistrationKind::ACTION, KyPy_KeptKind::Sink};
%}
%enddef
%define KY_REGISTRATION_ONE(NAME, KIND)
%header %{
static const KyPy_RegistrationKind KyPy_KindOf_##NAME = {KyPy_RegistrationKind::Replace, KyPy_KeptKind::KIND};
%}
%enddef
KY_REGISTRATION(KyDevice_RegisterEventSink, Add)
KY_REGISTRATION(KyDevice_UnregisterEventSink, Remove)
KY_REGISTRATION(KyDeviceAdapter_RegisterEventSink, Add)
KY_REGISTRATION(KyDeviceAdapter_UnregisterEventSink, Remove)
KY_REGISTRATION(KyPipeline_RegisterEventSink, Add)
KY_REGISTRATION(KyPipeline_UnregisterEventSink, Remove)
KY_REGISTRATION(KyGenParameter_RegisterEventSink, Add)
KY_REGISTRATION(KyGenParameter_UnregisterEventSink, Remove)
KY_REGISTRATION(KyStream_RegisterEventSink, Add)
KY_REGISTRATION(KyStream_UnregisterEventSink, Remove)
KY_REGISTRATION(KySystem_RegisterEventSink, Add)
KY_REGISTRATION(KySystem_UnregisterEventSink, Remove)
KY_REGISTRATION(KyDeviceSerialPort_RegisterEchoSink, Add)
KY_REGISTRATION(KyDeviceSerialPort_UnregisterEchoSink, Remove)
KY_REGISTRATION(IKySoftDeviceGEV_RegisterEventSink, Add)
KY_REGISTRATION(IKySoftDeviceGEV_UnregisterEventSink, Remove)
KY_REGISTRATION(KySoftDeviceGEV_RegisterEventSink, Add)
KY_REGISTRATION(KySoftDeviceGEV_UnregisterEventSink, Remove)
KY_REGISTRATION(IKySoftDeviceGEV_AddStream, Add)
KY_REGISTRATION(KySoftDeviceGEV_AddStream, Add)
KY_REGISTRATION_ONE(IKySoftDeviceGEV_SetUserSetNotify, Notification)
KY_REGISTRATION_ONE(KySoftDeviceGEV_SetUserSetNotify, Notification)
KY_REGISTRATION(IKyRegister_AddEventSink, Add)
KY_REGISTRATION(IKyRegister_RemoveEventSink, Remove)
KY_REGISTRATION(IKyRegisterFactory_AddRegister, Add)
KY_REGISTRATION(IKyRegisterFactory_AddByteArray, Add)

// The sinks, sources and notifications that registrations hold (argument names as the SDK
// declares them), each with its wrapper's kind.
%define KY_KEPT_BY_OWNER(PARAM)
%typemap(argout, noblock=1) PARAM {
  KyPy_Registration(KyPy_KindOf_$symname, arg1, $1, $input, result);
  if (result.IsOK()) KyPy_OwnerObjectIs(KyPy_Identity(arg1), KyPy_TypeOf(arg1), swig_obj[0]);
}
%enddef
KY_KEPT_BY_OWNER(KyDeviceEventSink *aEventSink)
KY_KEPT_BY_OWNER(IKyDeviceEventSink *aEventSink)
KY_KEPT_BY_OWNER(KyPipelineEventSink *aEventSink)
KY_KEPT_BY_OWNER(KyGenEventSink *aEventSink)
KY_KEPT_BY_OWNER(IKySoftDeviceGEVEventSink *aEventSink)
KY_KEPT_BY_OWNER(IKyStreamingChannelSource *aSource)
KY_KEPT_BY_OWNER(IKyUserSetNotify *aUserSetNotify)
KY_KEPT_BY_OWNER(IKyRegisterEventSink *aEventSink)
KY_KEPT_BY_OWNER(IKyRegisterEventSink *aRegisterEventSink)
// Sinks that Python has no class of (only pointer objects reach these); the serial port's echo
// sinks are process-wide.
%typemap(argout, noblock=1) KyStreamEventSink *aEventSink, KySystemEventSink *aEventSink {
  KyPy_RegistrationOf(KyPy_KindOf_$symname, KyPy_Identity(arg1), KyPy_TypeOf(arg1), (const void *) $1, (Swig::Director *) 0, $input, result);
}
%typemap(argout, noblock=1) KyDeviceSerialPortEchoSink *aEchoSink {
  KyPy_RegistrationOf(KyPy_KindOf_$symname, (const void *) 0, (const std::type_info *) 0, (const void *) $1, (Swig::Director *) 0, $input, result);
}

// Objects that belong to a soft device: their sinks are the device's.
%typemap(ret, noblock=1) IKyRegisterMap *GetRegisterMap, IKyRegister *GetRegisterByIndex,
                         IKyRegister *GetRegisterByAddress {
  KyPy_KeptParent($1, arg1);
  KyPy_HoldsItsSource($result, swig_obj[0], KyPy_Identity(arg1));
}

// GenICam features belong to their parameter array, the array to its device or stream: a
// feature's sinks go with the device or stream.
// Each holds the object it came from.
%typemap(ret, noblock=1) KyGenParameterArray *GetParameters {
  KyPy_KeptParent($1, arg1);
  KyPy_BorrowedFrom($result, swig_obj[0], KyPy_Identity(arg1));
}
%typemap(ret, noblock=1) KyGenParameter *, KyGenInteger *, KyGenFloat *, KyGenEnum *, KyGenBoolean *, KyGenCommand *,
                         KyGenString *, KyGenRegister *, KyGenCategory * {
  if (KyPy_HasPrefix("$symname", "KyGenParameterArray_")) {
    KyPy_KeptParent($1, arg1);
  }
  KyPy_HoldsItsSource($result, swig_obj[0], KyPy_ArgIdentity(arg1));
}

// KY_RELEASES_KEPT(Function, OWNER): the wrapper of a function that deletes OWNER (an argument
// variable) lets go of what was registered with it once the SDK call returned.
%define KY_RELEASES_KEPT(Function, OWNER)
%exception Function {
  const void *kyOwner = KyPy_Identity(OWNER);
  KY_SDK_CALL(SWIG_fail;)
  KyPy_KeptOwnerGone(kyOwner);
}
%enddef
// (Devices, streams and pipelines: KY_DELETION_WAITS, ky_free.i.)
KY_RELEASES_KEPT(KyDeviceAdapter::~KyDeviceAdapter, arg1)
// KY_FREES_WHEN_UNHELD(Function, Type, Param, CLOSE): the wrapper of a static Free. Calls in
// progress on the object are woken by CLOSE (a call on arg1) and waited for (ky_free.i). With
// borrowed objects of the object alive, CLOSE runs now and the deletion waits for the last of
// them; inside a callback with calls of other threads in progress, the last of them deletes it
// (ky_free.i); else the object goes at once with what was registered with it. Either way every
// proxy of the object is marked freed first (ky_free.i). A proxy freed before raises ValueError (the check
// below).
%define KY_FREES_WHEN_UNHELD(Function, Type, CLOSE)
%header %{
SWIGINTERN void KyPy_Delete_##Type(void *object) { Type::Free(static_cast<Type *>(object)); }
%}
%exception Function {
  const void *kyOwner = KyPy_Identity(arg1);
  if (!KyPy_MayFreeHere(kyOwner, "$symname", true)) SWIG_fail;
  KyPy_MarkFreed(swig_obj[0]);
  KyPy_ProxiesFreed(kyOwner);
  KyPy_FreeScope kyFreeScope(kyOwner, [&] { (void) arg1->CLOSE(); });
  if (arg1 && !KyPy_FreeNow(kyOwner, arg1, &KyPy_Delete_##Type)) {
    KyPy_ThreadAllow kyAllow;
    try {
      (void) arg1->CLOSE();
    } catch (...) {
    }
    kyAllow.end();
    KyPy_QueuedRelease(kyOwner, true);
  } else if (!KyPy_HandOverDeletion(kyOwner, arg1, &KyPy_Delete_##Type)) {
    KY_SDK_CALL(SWIG_fail;)
    KyPy_KeptOwnerGone(kyOwner);
  }
  KyPy_ProxiesFreed(kyOwner);
}
%enddef
%typemap(check, noblock=1) KyDevice *aDevice, KyStream *aStream {
  if (!$1 && KyPy_ProxyFreed(swig_obj[$argnum - 1], "$symname")) SWIG_fail;
}

// A parameter array of the program's own (its features' sinks are the array's).
KY_RELEASES_KEPT(KyGenParameterArray::~KyGenParameterArray, arg1)
