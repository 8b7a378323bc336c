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
//   director's own Python object.
// - Released: after the SDK call that unregisters succeeded, or after the owner's deletion
//   (delete_ functions, KyDevice_Free, KyStream_Free), always with the interpreter lock held by a
//   wrapper. A director that nothing holds any more has its method cache emptied, so that it dies
//   with the program's last reference. The references go once every walk of the SDK over its
//   sinks that began before has ended (a walk may still call a sink unregistered meanwhile).
// - A sink that itself references its owner's Python object keeps both alive until it is
//   unregistered or the owner is deleted explicitly: the registry is not seen by the collector.

%header %{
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

// Lets the entries go, and then more objects (references of their own): the entries' directors'
// caches are emptied when nothing else holds them, then the references are dropped once no walk
// of the SDK may reach them (which may run Python code, so the table is not being walked).
SWIGINTERN void KyPy_KeptRelease(std::vector<KyPy_KeptEntry> &gone, const std::vector<PyObject *> &more = {})
{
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

// What a registration wrapper does with the object it is given: keeps it (Add), lets go of it
// (Remove), or keeps it as the owner's one entry of its kind, letting go of the one there before
// (Replace).
struct KyPy_RegistrationKind {
    enum Action { Add, Remove, Replace } action;
    KyPy_KeptKind kept;
};

// Keeps object as owner's one entry of the kind (an owner's notification, a pipeline's stream, a
// buffer's attached array), letting go of the one there before; null keeps nothing. The entry
// takes references of its own.
SWIGINTERN void KyPy_KeepOne(KyPy_KeptKind kind, const void *owner, const void *sink,
                             Swig::Director *director, PyObject *object, PyObject *self)
{
    std::vector<KyPy_KeptEntry> gone =
        KyPy_KeptTake([&](const KyPy_KeptEntry &e) { return e.owner == owner && e.kind == kind; }, true);
    if (object) {
        Py_INCREF(object);
        Py_XINCREF(self);
        KyPy_Kept().entries.push_back(KyPy_KeptEntry{kind, owner, sink, nullptr, director, object, self});
    }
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
        Py_INCREF(input);
        Py_XINCREF(self);
        KyPy_Kept().entries.push_back(
            KyPy_KeptEntry{kind.kept, root, identity, nullptr, director, input, self});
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
KY_RELEASES_KEPT(KyDevice::~KyDevice, arg1)
KY_RELEASES_KEPT(KyDeviceGEV::~KyDeviceGEV, arg1)
KY_RELEASES_KEPT(KyDeviceU3V::~KyDeviceU3V, arg1)
KY_RELEASES_KEPT(KyStream::~KyStream, arg1)
KY_RELEASES_KEPT(KyStreamGEV::~KyStreamGEV, arg1)
KY_RELEASES_KEPT(KyStreamU3V::~KyStreamU3V, arg1)
KY_RELEASES_KEPT(KyStreamRTP::~KyStreamRTP, arg1)
KY_RELEASES_KEPT(KyPipeline::~KyPipeline, arg1)
KY_RELEASES_KEPT(KyDeviceAdapter::~KyDeviceAdapter, arg1)
// KY_FREES_WHEN_UNHELD(Function, Type, Param, CLOSE): the wrapper of a static Free. With borrowed
// objects of the object alive, CLOSE (a call on arg1) runs now and the deletion waits for the
// last of them; else the object goes at once with what was registered with it. Either way the
// proxy given is marked freed. A proxy freed before raises ValueError (the check below).
%define KY_FREES_WHEN_UNHELD(Function, Type, CLOSE)
%header %{
SWIGINTERN void KyPy_Delete_##Type(void *object) { Type::Free(static_cast<Type *>(object)); }
%}
%exception Function {
  const void *kyOwner = KyPy_Identity(arg1);
  KyPy_FreeScope kyFreeScope(kyOwner);
  if (arg1 && !KyPy_FreeNow(kyOwner, arg1, &KyPy_Delete_##Type)) {
    Py_BEGIN_ALLOW_THREADS
    try {
      (void) arg1->CLOSE();
    } catch (...) {
    }
    Py_END_ALLOW_THREADS
    KyPy_QueuedRelease(kyOwner, true);
  } else {
    KY_SDK_CALL(SWIG_fail;)
    KyPy_KeptOwnerGone(kyOwner);
  }
  KyPy_MarkFreed(swig_obj[0]);
}
%enddef
%typemap(check, noblock=1) KyDevice *aDevice, KyStream *aStream {
  if (!$1 && KyPy_ProxyFreed(swig_obj[$argnum - 1], "$symname")) SWIG_fail;
}

// A parameter array of the program's own (its features' sinks are the array's).
KY_RELEASES_KEPT(KyGenParameterArray::~KyGenParameterArray, arg1)

// ---------------------------------------------------------------------------------------
// Borrowed objects hold their owner. What the module hands out as borrowed (an image of a buffer,
// a numpy view of memory, a parameter array or feature of a device or stream, a buffer retrieved
// from a pipeline until ReleaseBuffer, a discovery record or interface) keeps the Python object it
// came from alive as long as it lives, so that dropping the owner never leaves it on freed memory
// (the plain borrowed rule of the SDK would; a record or interface replaced by a Find is marked
// freed instead, ky_system.i):
// - a borrowed proxy has as its attribute _ky_owner, a view as its base, a hold: a capsule that
//   references the owner's Python object and counts, per native owner, the holds and the views
//   alive (a view of attached memory has the attached array as its base instead);
// - while views of a buffer's memory are alive, or the buffer is queued on a stream, whatever
//   would change or free that memory (Alloc, Free, Attach, Detach, Reset) raises BufferError, as
//   numpy refuses to resize an array that is referenced;
// - KyDevice_Free and KyStream_Free with borrowed objects alive disconnect or close at once and
//   leave the deletion to the last hold; the proxy given to Free is marked freed, so that using
//   it again, or freeing it twice, raises ValueError instead of reaching freed memory;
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

struct KyPy_Owner {
    int holds = 0;                     // holds alive (views included)
    int views = 0;                     // views of its memory alive
    void (*deleter)(void *) = nullptr;  // a Free left to the last hold
    void *native = nullptr;
};

// Per native owner identity; used only with the interpreter lock held.
SWIGINTERN std::unordered_map<const void *, KyPy_Owner> &KyPy_Owners()
{
    static std::unordered_map<const void *, KyPy_Owner> *owners = new std::unordered_map<const void *, KyPy_Owner>;
    return *owners;
}

struct KyPy_HoldData {
    PyObject *owner;
    const void *identity;
    bool view;
};

static const char kyPyHoldName[] = "tavro_python.hold";

// The deletion of a deferred Free runs without the interpreter lock (the SDK joins threads that
// may wait for it), and nothing it throws leaves it.
SWIGINTERN void KyPy_RunDeferredFree(void (*deleter)(void *), void *native, const void *identity)
{
    PyObject *type = NULL, *value = NULL, *traceback = NULL;
    PyErr_Fetch(&type, &value, &traceback);
    Py_BEGIN_ALLOW_THREADS
    try {
        KyPy_WaitIdleUnlocked(identity);
        deleter(native);
    } catch (...) {
    }
    Py_END_ALLOW_THREADS
    KyPy_KeptOwnerGone(identity);
    PyErr_Restore(type, value, traceback);
}

SWIGINTERN void KyPy_HoldGone(PyObject *capsule)
{
    KyPy_HoldData *hold = static_cast<KyPy_HoldData *>(PyCapsule_GetPointer(capsule, kyPyHoldName));
    if (!hold) {
        PyErr_Clear();
        return;
    }
    void (*deleter)(void *) = nullptr;
    void *native = nullptr;
    auto &owners = KyPy_Owners();
    auto owner = owners.find(hold->identity);
    if (owner != owners.end()) {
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

// A new hold of owner (identity: its native object's); null with an error pending on failure.
SWIGINTERN PyObject *KyPy_NewHold(PyObject *owner, const void *identity, bool view)
{
    KyPy_HoldData *hold = new KyPy_HoldData{owner, identity, view};
    PyObject *capsule = PyCapsule_New(hold, kyPyHoldName, &KyPy_HoldGone);
    if (!capsule) {
        delete hold;
        return NULL;
    }
    Py_INCREF(owner);
    KyPy_Owner &counts = KyPy_Owners()[identity];
    ++counts.holds;
    counts.views += view ? 1 : 0;
    return capsule;
}

// Makes a borrowed proxy just handed out hold owner, the Python object it came from. A result
// that takes no attribute (None, a bare pointer object) is left as it is.
SWIGINTERN void KyPy_BorrowedFrom(PyObject *borrowed, PyObject *owner, const void *identity)
{
    if (!borrowed || borrowed == Py_None || !owner || owner == Py_None || !identity || !PyObject_HasAttrString(borrowed, "this"))
        return;
    PyObject *hold = KyPy_NewHold(owner, identity, false);
    if (!hold || PyObject_SetAttrString(borrowed, "_ky_owner", hold) != 0)
        PyErr_Clear();
    Py_XDECREF(hold);
}

// A view of memory owner lends: its base becomes a hold of owner (counted as a view of identity).
// Takes the array's reference; null with an error pending on failure.
SWIGINTERN PyObject *KyPy_HeldView(PyObject *array, PyObject *owner, const void *identity)
{
    if (!array || !owner || owner == Py_None || PyArray_SIZE(reinterpret_cast<PyArrayObject *>(array)) == 0)
        return array;  // an empty view has no memory of the owner's
    PyObject *hold = KyPy_NewHold(owner, identity, true);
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
        KyPy_HoldData *data = hold ? static_cast<KyPy_HoldData *>(PyCapsule_GetPointer(hold, kyPyHoldName)) : NULL;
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
        KyPy_HoldData *data = hold ? static_cast<KyPy_HoldData *>(PyCapsule_GetPointer(hold, kyPyHoldName)) : NULL;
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
