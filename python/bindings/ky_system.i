// KySystem: the discovery root. Interfaces come back as the most derived of KyNetworkAdapter and
// KyUSBHostController, device records as KyDeviceInfoGEV where they are one (else KyDeviceInfo);
// both are borrowed from the system and hold it. Find and FindDevice block for the detection time-out with
// the interpreter lock released.

%{
#include "ky/system/KySystem.h"
#include "ky/system/KyNetworkAdapter.h"
#include "ky/system/KyUSBHostController.h"
#include "ky/device/KyDeviceInfoGEV.h"
%}

%include "ky/system/KySystemExport.h"

// Interfaces handed out by the system and by a device record: the most derived kind.
%typemap(out) KyInterface *GetInterface, const KyInterface *GetInterface {
  swig_type_info *types[] = {$descriptor(KyNetworkAdapter *), $descriptor(KyUSBHostController *)};
  $result = KyPy_Downcast<const KyInterface, const KyNetworkAdapter, const KyUSBHostController>::Make(
      $1, $descriptor(KyInterface *), types);
}
// Device records handed out by the system and by an interface: KyDeviceInfoGEV or KyDeviceInfo.
%typemap(out) const KyDeviceInfo *GetDeviceInfo {
  swig_type_info *types[] = {$descriptor(KyDeviceInfoGEV *)};
  $result = KyPy_Downcast<const KyDeviceInfo, const KyDeviceInfoGEV>::Make($1, $descriptor(KyDeviceInfo *), types);
}

%header %{
// Records and interfaces that a system handed out, by the system's identity (weak references):
// a Find replaces them, and each proxy still alive is marked freed before it.
SWIGINTERN std::unordered_map<const void *, std::vector<PyObject *>> &KyPy_Handed()
{
    static auto *handed = new std::unordered_map<const void *, std::vector<PyObject *>>;
    return *handed;
}

template <typename Object, typename Giver>
SWIGINTERN void KyPy_HandedOut(PyObject *result, Object *object, Giver *giver)
{
    if (!object || !result || result == Py_None)
        return;
    KyPy_KeptParent(object, giver);
    const void *system = KyPy_KeptRoot(KyPy_Identity(object), KyPy_TypeOf(object));
    if (PyObject *weak = PyWeakref_NewRef(result, NULL)) {
        std::vector<PyObject *> &list = KyPy_Handed()[system];
        for (auto it = list.begin(); it != list.end();) {  // the dead ones go
            if (PyWeakref_GetObject(*it) == Py_None) {
                Py_DECREF(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        list.push_back(weak);
    } else {
        PyErr_Clear();
    }
}

SWIGINTERN void KyPy_HandedGone(const void *system)
{
    auto handed = KyPy_Handed().find(system);
    if (handed == KyPy_Handed().end())
        return;
    std::vector<PyObject *> list;
    list.swap(handed->second);
    KyPy_Handed().erase(handed);
    for (PyObject *weak : list) {
        KyPy_MarkFreed(PyWeakref_GetObject(weak));
        Py_DECREF(weak);
    }
}
%}

// Records and interfaces hold the object that handed them out (the system, an interface, a
// record); a Find replaces the system's records and interfaces, so the objects handed out before
// are marked freed (using one raises ValueError).
%typemap(ret, noblock=1) const KyDeviceInfo *GetDeviceInfo, KyInterface *GetInterface, const KyInterface *GetInterface {
  KyPy_BorrowedFrom($result, swig_obj[0], KyPy_Identity(arg1));
  KyPy_HandedOut($result, $1, arg1);
}
%exception KySystem::Find {
  KyPy_HandedGone(KyPy_Identity(arg1));
  KY_SDK_CALL(SWIG_fail;)
}
%exception KySystem::FindDevice {
  KyPy_HandedGone(KyPy_Identity(arg1));
  KY_SDK_CALL(SWIG_fail;)
}
KY_RELEASES_KEPT(KySystem::~KySystem, arg1)

%include "ky/system/KySystem.h"
