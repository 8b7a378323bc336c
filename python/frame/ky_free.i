// Free of devices, streams, pipelines and soft devices, from any thread:
// - it waits for the calls in progress on the object (KY_WAITED_BY_FREE, ky_runtime.i), having
//   woken those that could wait for ever (a stream's retrieves: it closes first);
// - from inside a call on the object made by the same thread (one of the object's callbacks that
//   runs within the program's own call, as OnCmdLinkWrite does within a write), or, for the Free
//   functions, from a callback that runs within any SDK call of the thread, it raises
//   RuntimeError: the call under way would go on over freed memory, and waiting for it would
//   wait for ever;
// - every proxy of the object the module handed out (the program's own, a callback's argument)
//   is marked freed before the interpreter lock is let go for the wait or the deletion, so that
//   each raises ValueError from then on: a call that converted a proxy before the mark has
//   counted itself in progress by then (KY_WAITED_BY_FREE checks the mark again where it
//   counts), and is waited for; any later one raises. The proxies handed out during the deletion
//   (a callback's argument) are marked once it returned.

%header %{
#include "ky/device/KyDevice.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyDeviceU3V.h"
#include "ky/stream/KyPipeline.h"
#include "ky/stream/KyStream.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/stream/KyStreamRTP.h"
#include "ky/stream/KyStreamU3V.h"
#include "ky/virtualdevice/IKySoftDeviceGEV.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

// The classes whose proxies a Free marks, each with the identity of an object of it.
struct KyPy_FreedClass {
    swig_type_info *type;
    const void *(*identity)(void *object);
};

template <typename T>
SWIGINTERN const void *KyPy_IdentityOfVoid(void *object)
{
    return KyPy_Identity(static_cast<T *>(object));
}

// The identity of an object of a class whose proxies a Free marks; null for any other class.
SWIGINTERN const void *KyPy_FreedClassIdentity(swig_type_info *type, void *object)
{
    static const KyPy_FreedClass classes[] = {
        {SWIGTYPE_p_KyDevice, &KyPy_IdentityOfVoid<KyDevice>},
        {SWIGTYPE_p_KyDeviceGEV, &KyPy_IdentityOfVoid<KyDeviceGEV>},
        {SWIGTYPE_p_KyDeviceU3V, &KyPy_IdentityOfVoid<KyDeviceU3V>},
        {SWIGTYPE_p_KyStream, &KyPy_IdentityOfVoid<KyStream>},
        {SWIGTYPE_p_KyStreamGEV, &KyPy_IdentityOfVoid<KyStreamGEV>},
        {SWIGTYPE_p_KyStreamU3V, &KyPy_IdentityOfVoid<KyStreamU3V>},
        {SWIGTYPE_p_KyStreamRTP, &KyPy_IdentityOfVoid<KyStreamRTP>},
        {SWIGTYPE_p_KyPipeline, &KyPy_IdentityOfVoid<KyPipeline>},
        {SWIGTYPE_p_IKySoftDeviceGEV, &KyPy_IdentityOfVoid<IKySoftDeviceGEV>},
        {SWIGTYPE_p_KySoftDeviceGEV, &KyPy_IdentityOfVoid<KySoftDeviceGEV>},
    };
    if (!object || !type)
        return nullptr;
    for (const KyPy_FreedClass &freed : classes)
        if (freed.type == type)
            return freed.identity(object);
    return nullptr;
}

// Weak references to the proxies handed out per object identity; used with the interpreter lock
// held. An entry goes when its object is freed or deleted.
SWIGINTERN std::unordered_map<const void *, std::vector<PyObject *>> &KyPy_Proxies()
{
    static auto *proxies = new std::unordered_map<const void *, std::vector<PyObject *>>;
    return *proxies;
}

SWIGINTERN void KyPy_ProxyOf(const void *identity, PyObject *proxy)
{
    if (!identity || !proxy || proxy == Py_None)
        return;
    PyObject *weak = PyWeakref_NewRef(proxy, NULL);
    if (!weak) {
        PyErr_Clear();  // a bare pointer object (a constructor's): its proxy comes to the init function
        return;
    }
    std::vector<PyObject *> &proxies = KyPy_Proxies()[identity];
    // Those already gone leave before the list grows (a sink's argument is a new proxy each call).
    if (proxies.size() >= 8) {
        auto gone = std::remove_if(proxies.begin(), proxies.end(), [](PyObject *held) {
            if (PyWeakref_GetObject(held) != Py_None)
                return false;
            Py_DECREF(held);
            return true;
        });
        proxies.erase(gone, proxies.end());
    }
    proxies.push_back(weak);
}

// Marks every proxy of the object freed (the object was freed or deleted), but for the one its
// deletion took (deleting): that one only lets go of the pointer, and owns nothing.
SWIGINTERN void KyPy_ProxiesFreed(const void *identity, PyObject *deleting = NULL)
{
    SwigPyObject *deleted = deleting && deleting != Py_None ? SWIG_Python_GetSwigThis(deleting) : NULL;
    if (deleted)
        deleted->ptr = NULL;
    auto found = identity ? KyPy_Proxies().find(identity) : KyPy_Proxies().end();
    if (found == KyPy_Proxies().end())
        return;
    std::vector<PyObject *> proxies;
    proxies.swap(found->second);
    KyPy_Proxies().erase(found);
    for (PyObject *weak : proxies) {
        PyObject *proxy = PyWeakref_GetObject(weak);
        if (proxy && proxy != Py_None && SWIG_Python_GetSwigThis(proxy) != deleted)
            KyPy_MarkFreed(proxy);
        Py_DECREF(weak);
    }
}

// Every proxy the module hands out passes here (KyPy_NewPointerObj, ky_runtime.i): a proxy of a
// class above is recorded.
SWIGINTERN void KyPy_ProxyHandedOut(PyObject *proxy, swig_type_info *type, void *object)
{
    if (const void *identity = KyPy_FreedClassIdentity(type, object))
        KyPy_ProxyOf(identity, proxy);
}

// Whether this thread may free the object now; else RuntimeError. Never while one of its own
// calls on the object is under way (the object's callback runs inside it); for the Free
// functions, never from a callback inside any SDK call of the thread (the call may be inside the
// object through another, as a feature's write is inside its device).
SWIGINTERN bool KyPy_MayFreeHere(const void *identity, const char *name, bool anyCall)
{
    if (!identity || (!KyPy_Busy::Holds(identity) && !(anyCall && kyPyThreadErrors.depth > 0)))
        return true;
    PyErr_Format(PyExc_RuntimeError,
                 "%s: called from inside a callback that runs within a call on the object; free it once that "
                 "call returned",
                 name);
    return false;
}
%}

// KY_DELETION_WAITS(Function, WAKE): the deletion of a waited object marks its proxies freed,
// then waits for the calls in progress on it, WAKE (statements on arg1) having woken those that
// could wait for ever; inside its own call it raises.
// ON_ERROR as in KY_SDK_CALL.
%define KY_DELETION_WAITS(Function, WAKE, ON_ERROR)
%exception Function {
  const void *kyOwner = KyPy_Identity(arg1);
  if (!KyPy_MayFreeHere(kyOwner, "$symname", false)) SWIG_fail;
  KyPy_ProxiesFreed(kyOwner, swig_obj[0]);
  KyPy_FreeScope kyFreeScope(kyOwner, [&] { WAKE });
  KY_SDK_CALL(ON_ERROR)
  KyPy_ProxiesFreed(kyOwner, swig_obj[0]);
  KyPy_KeptOwnerGone(kyOwner);
}
%enddef
KY_DELETION_WAITS(KyDevice::~KyDevice, (void) arg1->Disconnect();, SWIG_fail;)
KY_DELETION_WAITS(KyDeviceGEV::~KyDeviceGEV, (void) arg1->Disconnect();, SWIG_fail;)
KY_DELETION_WAITS(KyDeviceU3V::~KyDeviceU3V, (void) arg1->Disconnect();, SWIG_fail;)
KY_DELETION_WAITS(KyStream::~KyStream, (void) arg1->Close();, SWIG_fail;)
KY_DELETION_WAITS(KyStreamGEV::~KyStreamGEV, (void) arg1->Close();, SWIG_fail;)
KY_DELETION_WAITS(KyStreamU3V::~KyStreamU3V, (void) arg1->Close();, SWIG_fail;)
KY_DELETION_WAITS(KyStreamRTP::~KyStreamRTP, (void) arg1->Close();, SWIG_fail;)
// A pipeline's Stop wakes its retrieves; a soft device's calls end by themselves.
KY_DELETION_WAITS(KyPipeline::~KyPipeline, (void) arg1->Stop();, SWIG_fail;)
KY_DELETION_WAITS(IKySoftDeviceGEV::~IKySoftDeviceGEV, , if (kyCall.threw) { SWIG_fail; } PyErr_Clear();)
KY_DELETION_WAITS(KySoftDeviceGEV::~KySoftDeviceGEV, , if (kyCall.threw) { SWIG_fail; } PyErr_Clear();)

%init %{
  kyPyProxyHandedOut = &KyPy_ProxyHandedOut;
%}
