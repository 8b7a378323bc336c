// Free of devices, streams, pipelines and soft devices, from any thread:
// - it waits for the calls in progress on the object (KY_CALLS_WAITED, ky_runtime.i), having
//   woken those that could wait for ever (a stream's retrieves: it closes first);
// - from inside a call on the object made by the same thread (one of the object's callbacks that
//   runs within the program's own call, as OnCmdLinkWrite does within a write), or, for the Free
//   functions, from a callback that runs within any SDK call of the thread, it raises
//   RuntimeError: the call under way would go on over freed memory, and waiting for it would
//   wait for ever;
// - every proxy of the object the module handed out (the program's own, a callback's argument)
//   is marked freed before the interpreter lock is let go for the wait or the deletion, so that
//   each raises ValueError from then on: a call that converted a proxy before the mark has
//   counted itself in progress by then (KY_CALLS_WAITED checks the mark again where it
//   counts), and is waited for; any later one raises. The proxies handed out during the deletion
//   (a callback's argument) are marked once it returned;
// - inside a callback (a sink that frees its device when the link is lost) it does not wait: a
//   call in progress on another thread may be waiting for that callback (a Disconnect joins the
//   link's thread). The last of those calls deletes the object as it leaves
//   (KyPy_HandOverDeletion, ky_runtime.i).

%header %{
// The program's end of the object (freed or deleted): every proxy of it is marked freed (the one
// ending path, ky_ended.i), but for the one its deletion took (deleting): that one only lets go of
// the pointer, and owns nothing.
SWIGINTERN void KyPy_ProxiesFreed(const void *identity, PyObject *deleting = NULL)
{
    if (SwigPyObject *deleted = deleting && deleting != Py_None ? SWIG_Python_GetSwigThis(deleting) : NULL)
        deleted->ptr = NULL;
    KyPy_ProxiesEnded(identity, kyPyFreedCause);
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

template <typename T>
SWIGINTERN void KyPy_DeleteAs(void *object)
{
    delete static_cast<T *>(object);
}

// The deletion a Free inside a callback handed over, run by the last call out with the
// interpreter lock held: as a deferred Free (without the lock), then the proxies its callbacks
// handed out are marked and the object's calls may begin again (its identity may be reused).
SWIGINTERN void KyPy_RunHandedOver(void (*deleter)(void *), void *native, const void *identity)
{
    KyPy_RunDeferredFree(deleter, native, identity);
    KyPy_ProxiesFreed(identity);
    KyPy_Reopened(&identity, 1);
}
%}

%init %{
  kyPyRunHandedOver = &KyPy_RunHandedOver;
%}

// KY_DELETION_WAITS(Class, WAKE, ON_ERROR): the deletion of a waited object marks its proxies
// freed, then waits for the calls in progress on it, WAKE (statements on arg1) having woken those
// that could wait for ever; inside its own call it raises; inside a callback it hands the
// deletion over instead of waiting. ON_ERROR as in KY_SDK_CALL.
%define KY_DELETION_WAITS(Class, WAKE, ON_ERROR)
%exception Class::~Class {
  const void *kyOwner = KyPy_Identity(arg1);
  if (!KyPy_MayFreeHere(kyOwner, "$symname", false)) SWIG_fail;
  KyPy_ProxiesFreed(kyOwner, swig_obj[0]);
  KyPy_FreeScope kyFreeScope(kyOwner, [&] { WAKE });
  if (!KyPy_HandOverDeletion(kyOwner, arg1, &KyPy_DeleteAs<Class>)) {
    KY_SDK_CALL(ON_ERROR)
    KyPy_ProxiesFreed(kyOwner, swig_obj[0]);
    KyPy_KeptOwnerGone(kyOwner);
  }
}
%enddef
// (The classes: frame/ky_waited.i.)
