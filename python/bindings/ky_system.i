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
// A Find on another thread may end them before their proxies are made (KY_FETCHED).
%typemap(out) KyInterface *GetInterface (KyPy_Fetch kyFetch), const KyInterface *GetInterface (KyPy_Fetch kyFetch) {
  KY_FETCHED
  swig_type_info *types[] = {$descriptor(KyNetworkAdapter *), $descriptor(KyUSBHostController *)};
  $result = KyPy_Downcast<const KyInterface, const KyNetworkAdapter, const KyUSBHostController>::Make(
      $1, $descriptor(KyInterface *), types);
}
// Device records handed out by the system and by an interface: KyDeviceInfoGEV or KyDeviceInfo.
%typemap(out) const KyDeviceInfo *GetDeviceInfo (KyPy_Fetch kyFetch) {
  KY_FETCHED
  swig_type_info *types[] = {$descriptor(KyDeviceInfoGEV *)};
  $result = KyPy_Downcast<const KyDeviceInfo, const KyDeviceInfoGEV>::Make($1, $descriptor(KyDeviceInfo *), types);
}

// Records and interfaces hold the object that handed them out (the system, an interface, a
// record). A Find replaces the system's records and interfaces: the SDK announces their end, and
// a call on one kept from before raises ReferenceError (ky_ended.i).
%typemap(ret, noblock=1) const KyDeviceInfo *GetDeviceInfo, KyInterface *GetInterface, const KyInterface *GetInterface {
  KyPy_BorrowedFrom($result, swig_obj[0], KyPy_Identity(arg1));
  KyPy_KeptParent($1, arg1);
}
KY_RELEASES_KEPT(KySystem::~KySystem, arg1)

%include "ky/system/KySystem.h"
