// The one list of the classes whose objects end while a program may still call them. A call on
// such an object counts as in progress for its whole wrapper (KY_CALLS_WAITED, ky_runtime.i), and
// every ending of one waits for those calls and marks its proxies (the one ending path,
// ky_ended.i): the program's Free and deletion (KY_FREED, with the call that wakes the calls that
// could wait for ever), or the SDK through its hook (KY_ENDED_BY_SDK). A proxy of such a class is
// watched by the identity of its object (its most derived address, which the SDK announces).
// A class that ends is covered by adding it here once. Included after every other typemap of self
// (its check replaces theirs).

%header %{
#include <unordered_map>

#include "ky/buffer/IKyChunkData.h"
#include "ky/buffer/IKyImage.h"
#include "ky/buffer/IKyMultiPartContainer.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyChunkData.h"
#include "ky/buffer/KyImage.h"
#include "ky/buffer/KyMultiPartContainer.h"
#include "ky/buffer/KyRawData.h"
#include "ky/device/KyDevice.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyDeviceInfo.h"
#include "ky/device/KyDeviceInfoGEV.h"
#include "ky/device/KyDeviceInfoU3V.h"
#include "ky/device/KyDeviceU3V.h"
#include "ky/genicam/KyGenBoolean.h"
#include "ky/genicam/KyGenCategory.h"
#include "ky/genicam/KyGenCommand.h"
#include "ky/genicam/KyGenEnum.h"
#include "ky/genicam/KyGenFloat.h"
#include "ky/genicam/KyGenInteger.h"
#include "ky/genicam/KyGenParameter.h"
#include "ky/genicam/KyGenRegister.h"
#include "ky/genicam/KyGenString.h"
#include "ky/stream/KyPipeline.h"
#include "ky/stream/KyStream.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/stream/KyStreamRTP.h"
#include "ky/stream/KyStreamU3V.h"
#include "ky/system/KyInterface.h"
#include "ky/system/KyNetworkAdapter.h"
#include "ky/system/KyUSBHostController.h"
#include "ky/virtualdevice/IKyMessageChannel.h"
#include "ky/virtualdevice/IKyGenApiFactory.h"
#include "ky/virtualdevice/IKyRegister.h"
#include "ky/virtualdevice/IKyRegisterFactory.h"
#include "ky/virtualdevice/IKyRegisterStore.h"
#include "ky/virtualdevice/IKySoftDeviceGEV.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

// Per SWIG type of the list, the identity of an object of it.
SWIGINTERN std::unordered_map<swig_type_info *, const void *(*)(void *)> &KyPy_WaitedClasses()
{
    static auto *classes = new std::unordered_map<swig_type_info *, const void *(*)(void *)>;
    return *classes;
}

template <typename T>
SWIGINTERN const void *KyPy_IdentityOfVoid(void *object)
{
    return KyPy_Identity(static_cast<T *>(object));
}

// An object the SDK ends is announced by its address, which is its most derived one
// (ky/ObjectEnds.h): taken without reading the object, which may be freed already.
template <typename T>
SWIGINTERN const void *KyPy_AddressOfVoid(void *object)
{
    return static_cast<const void *>(static_cast<T *>(object));
}

SWIGINTERN const void *KyPy_WaitedClassIdentity(swig_type_info *type, void *object)
{
    auto found = object && type ? KyPy_WaitedClasses().find(type) : KyPy_WaitedClasses().end();
    return found == KyPy_WaitedClasses().end() ? nullptr : found->second(object);
}
%}

%init %{
  kyPyWaitedIdentity = &KyPy_WaitedClassIdentity;
%}

%define KY_ENDED_BY_SDK(Class)
KY_CALLS_WAITED(Class, (const void *) $1)
%init %{
  KyPy_WaitedClasses()[SWIGTYPE_p_##Class] = &KyPy_AddressOfVoid<Class>;
%}
%enddef

// KY_FREED(Class, WAKE, ON_ERROR): as KY_DELETION_WAITS (ky_free.i). Only the program frees these,
// with the interpreter lock held as it marks their proxies: they count by their identity (one
// soft device whether reached as KySoftDeviceGEV or IKySoftDeviceGEV).
%define KY_FREED(Class, WAKE, ON_ERROR)
KY_CALLS_WAITED(Class, KyPy_Identity($1))
%init %{
  KyPy_WaitedClasses()[SWIGTYPE_p_##Class] = &KyPy_IdentityOfVoid<Class>;
%}
KY_DELETION_WAITS(Class, WAKE, ON_ERROR)
%enddef

// Freed by the program (Free, deletion).
KY_FREED(KyDevice, (void) arg1->Disconnect();, SWIG_fail;)
KY_FREED(KyDeviceGEV, (void) arg1->Disconnect();, SWIG_fail;)
KY_FREED(KyDeviceU3V, (void) arg1->Disconnect();, SWIG_fail;)
KY_FREED(KyStream, (void) arg1->Close();, SWIG_fail;)
KY_FREED(KyStreamGEV, (void) arg1->Close();, SWIG_fail;)
KY_FREED(KyStreamU3V, (void) arg1->Close();, SWIG_fail;)
KY_FREED(KyStreamRTP, (void) arg1->Close();, SWIG_fail;)
// A pipeline's Stop wakes its retrieves; a soft device's calls end by themselves.
KY_FREED(KyPipeline, (void) arg1->Stop();, SWIG_fail;)
KY_FREED(IKySoftDeviceGEV, , if (kyCall.threw) { SWIG_fail; } PyErr_Clear();)
KY_FREED(KySoftDeviceGEV, , if (kyCall.threw) { SWIG_fail; } PyErr_Clear();)

// Ended by the SDK: the features of a node map made anew when its device connects again,
KY_ENDED_BY_SDK(KyGenParameter)
KY_ENDED_BY_SDK(KyGenInteger)
KY_ENDED_BY_SDK(KyGenFloat)
KY_ENDED_BY_SDK(KyGenBoolean)
KY_ENDED_BY_SDK(KyGenCommand)
KY_ENDED_BY_SDK(KyGenString)
KY_ENDED_BY_SDK(KyGenRegister)
KY_ENDED_BY_SDK(KyGenEnum)
KY_ENDED_BY_SDK(KyGenEnumEntry)
KY_ENDED_BY_SDK(KyGenCategory)
// the registers and message channel of a soft device that stops,
KY_ENDED_BY_SDK(IKyRegister)
KY_ENDED_BY_SDK(IKyRegisterInfo)
KY_ENDED_BY_SDK(IKyMessageChannel)
// the factories and stores handed to a callback, once it returned,
KY_ENDED_BY_SDK(IKyRegisterFactory)
KY_ENDED_BY_SDK(IKyRegisterStore)
KY_ENDED_BY_SDK(IKyGenApiFactory)
// the records and interfaces of a system's last Find,
KY_ENDED_BY_SDK(KyDeviceInfo)
KY_ENDED_BY_SDK(KyDeviceInfoGEV)
KY_ENDED_BY_SDK(KyDeviceInfoU3V)
KY_ENDED_BY_SDK(KyInterface)
KY_ENDED_BY_SDK(KyNetworkAdapter)
KY_ENDED_BY_SDK(KyUSBHostController)
// the buffers a pipeline deletes or a stream source frees, with their views.
KY_ENDED_BY_SDK(KyBuffer)
KY_ENDED_BY_SDK(KyImage)
KY_ENDED_BY_SDK(IKyImage)
KY_ENDED_BY_SDK(KyRawData)
KY_ENDED_BY_SDK(KyChunkData)
KY_ENDED_BY_SDK(IKyChunkData)
KY_ENDED_BY_SDK(IKyMultiPartContainer)
