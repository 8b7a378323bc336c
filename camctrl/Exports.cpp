// The ST_ functions: each checks the system object, finds the camera of a handle and hands the
// call on, inside the one exception barrier.
#include <climits>
#include <memory>
#include <mutex>

#include "ApiBarrier.h"
#include "ColorConversion.h"
#include "ResultCodes.h"
#include "System.h"
#include "ky/camctrl/bnkCamCtrl.h"

using ky::camctrl::Barrier;
using ky::camctrl::Device;
using ky::camctrl::DeviceCall;
using ky::camctrl::System;

namespace {

// The process-wide system object. Every call holds a reference to it for its length, so that a
// system freed meanwhile is deleted only once the last call on it has returned.
std::mutex g_systemMutex;
// Held here until ST_FreeSystem drops it. Calls take their own copy through CurrentSystem, so the
// object outlives a free that happens during their call.
std::shared_ptr<System> g_system;

// Copies the pointer under g_systemMutex. The copy keeps the system alive for the whole of the
// caller's call.
std::shared_ptr<System> CurrentSystem()
{
    std::lock_guard<std::mutex> lock(g_systemMutex);
    return g_system;
}

// Error sink for calls that have no camera: the code and text of an unexpected failure are not
// stored anywhere.
void StoreNowhere(uint32_t, const char *) { }

// A call on the system object.
template <class Body>
int OnSystem(Body &&body) noexcept
{
    // With no system, the call answers BNK_ERR_NO_SYSTEM before body runs. body receives the
    // system that the copied pointer keeps alive.
    return Barrier(
        [&]() -> int {
            const std::shared_ptr<System> system = CurrentSystem();
            if (!system)
                return BNK_ERR_NO_SYSTEM;
            return body(*system);
        },
        StoreNowhere);
}

// A call on the camera of a handle, counted as in flight for its length (a close waits for it);
// an unexpected failure becomes the camera's last error.
template <class Body>
int OnDevice(int handle, Body &&body) noexcept
{
    // device lives outside the lambda so the error sink below can still reach the camera after
    // body has failed. It stays entered until OnDevice returns.
    DeviceCall device;
    return Barrier(
        [&]() -> int {
            const std::shared_ptr<System> system = CurrentSystem();
            if (!system)
                return BNK_ERR_NO_SYSTEM;
            // A handle with no open camera gives BNK_ERR_NO_DEVICE, and no last error is set,
            // since there is no camera to hold one.
            device = system->EnterDevice(handle);
            if (!device)
                return BNK_ERR_NO_DEVICE;
            return body(*device);
        },
        [&device](uint32_t code, const char *text) {
            // A failure before EnterDevice succeeds finds no camera and is not recorded.
            if (device)
                device->SetResult(code, text);
        });
}

// A null out-pointer on a camera: refused, and said in its last error.
int RefuseNull(Device &device)
{
    // Sets the camera's last error and returns the code SetResult gives for it.
    return device.SetResult(KY_INVALID_PARAMETER, ky::camctrl::INVALID_PARAMETER_TEXT);
}

}  // namespace

extern "C" {

// A second call while a system exists answers BNK_OK without calling InitSystem. The new system is
// stored even when InitSystem reports an error, and that error is returned.
int ST_InitSystem(void) noexcept
{
    return Barrier(
        []() -> int {
            std::lock_guard<std::mutex> lock(g_systemMutex);
            if (g_system)
                return BNK_OK;
            auto system = std::make_shared<System>();
            const int result = system->InitSystem();
            g_system = std::move(system);
            return result;
        },
        StoreNowhere);
}

// The global is dropped only when FreeSystem returns BNK_OK and g_system still points to this
// system, so a system made by a later ST_InitSystem is not cleared.
int ST_FreeSystem(void) noexcept
{
    return OnSystem([](System &system) -> int {
        const int result = system.FreeSystem();
        if (result != BNK_OK)
            return result;
        // Deleted when the last call still holding it returns.
        std::lock_guard<std::mutex> lock(g_systemMutex);
        if (g_system.get() == &system)
            g_system.reset();
        return BNK_OK;
    });
}

// *initialised is cleared first, so it reads false also when there is no system and the call
// answers BNK_ERR_NO_SYSTEM.
int ST_IsInitSystem(bool *initialised) noexcept
{
    if (!initialised)
        return BNK_ERR_INVALID_PARAMETER;
    *initialised = false;
    return OnSystem([initialised](System &system) -> int {
        *initialised = system.IsInitialised();
        return BNK_OK;
    });
}

// With a null count, a missing system is reported ahead of the null pointer.
int ST_GetAvailableCameraNum(unsigned int *count) noexcept
{
    if (!count)
        return CurrentSystem() ? BNK_ERR_INVALID_PARAMETER : BNK_ERR_NO_SYSTEM;
    return OnSystem([count](System &system) { return system.GetAvailableCameraNum(count); });
}

int ST_UpdateDevice(void) noexcept
{
    return OnSystem([](System &system) -> int { return system.UpdateDevice(); });
}

// A null length is refused before System is called; a null text is passed on.
int ST_GetEnumDeviceID(unsigned int index, char *text, unsigned int *length) noexcept
{
    return OnSystem([&](System &system) -> int {
        return length ? system.GetEnumDeviceID(index, text, length) : BNK_ERR_INVALID_PARAMETER;
    });
}

int ST_GetEnumDeviceInfo(unsigned int index, int infoType, char *text, unsigned int *length) noexcept
{
    return OnSystem([&](System &system) -> int {
        return length ? system.GetEnumDeviceInfo(index, infoType, text, length) : BNK_ERR_INVALID_PARAMETER;
    });
}

// A null handle pointer is refused before the system is asked to open the camera at index.
int ST_OpenDevice(unsigned int index, int *handle, bool log) noexcept
{
    return OnSystem([&](System &system) -> int {
        return handle ? system.OpenDevice(index, handle, log) : BNK_ERR_INVALID_PARAMETER;
    });
}

// A free handle is not an error here: *open becomes false and the call answers BNK_OK. A null flag
// on an open camera is also set as that camera's last error.
int ST_IsOpenDevice(int handle, bool *open) noexcept
{
    return OnSystem([&](System &system) -> int {
        const DeviceCall device = system.EnterDevice(handle);
        if (!open)
            return device ? RefuseNull(*device) : BNK_ERR_INVALID_PARAMETER;
        if (!device) {
            *open = false;
            return BNK_OK;
        }
        return device->IsOpenDevice(open);
    });
}

int ST_CloseDevice(int handle) noexcept
{
    return OnSystem([handle](System &system) { return system.CloseDevice(handle); });
}

// The handle arrives unsigned. Values above INT_MAX become -1 rather than being converted out of
// range.
int ST_GetInterface(unsigned int handle, char *text, unsigned int *length) noexcept
{
    const int asInt = handle > static_cast<unsigned int>(INT_MAX) ? -1 : static_cast<int>(handle);
    return OnDevice(asInt, [&](Device &device) {
        return length ? device.GetInterface(text, length) : RefuseNull(device);
    });
}

// The handle is passed to System as is, without entering the camera.
int ST_GetLastError(int handle) noexcept
{
    return OnSystem([handle](System &system) { return system.GetLastError(handle); });
}

// It returns a text pointer, so it cannot use Barrier's int result. Any exception gives a fixed
// text instead.
const char *ST_GetLastErrorDescription(int handle) noexcept
{
    try {
        const std::shared_ptr<System> system = CurrentSystem();
        return system ? system->GetLastErrorDescription(handle) : ky::camctrl::NO_SYSTEM_TEXT;
    } catch (...) {
        return "Unexpected failure.";
    }
}

// The detailed-log pair answers 0 in every case (no system, a free handle, a null flag pointer):
// programs call it unconditionally and check nothing. Where a camera is open it still works.
int ST_SetDetailedLog(int handle, bool on) noexcept
{
    // The result of OnDevice is discarded, and SetDetailedLog runs only on a connected camera.
    OnDevice(handle,
             [on](Device &device) { return device.IsConnected() ? device.SetDetailedLog(on) : BNK_OK; });
    return BNK_OK;
}

int ST_GetDetailedLog(int handle, bool *on) noexcept
{
    // *on is written only when the pointer is non-null and the camera is connected; otherwise it
    // keeps the caller's value.
    OnDevice(handle, [on](Device &device) {
        return on && device.IsConnected() ? device.GetDetailedLog(on) : BNK_OK;
    });
    return BNK_OK;
}

// The register calls pass the name and the pointers to Device unchecked; only the handle is tested
// here.
int ST_SetIntReg(int handle, const char *name, int64_t value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.SetIntReg(name, value); });
}

int ST_GetIntReg(int handle, const char *name, int64_t *value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetIntReg(name, value); });
}

int ST_SetFloatReg(int handle, const char *name, double value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.SetFloatReg(name, value); });
}

int ST_GetFloatReg(int handle, const char *name, double *value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetFloatReg(name, value); });
}

int ST_SetBoolReg(int handle, const char *name, bool value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.SetBoolReg(name, value); });
}

int ST_GetBoolReg(int handle, const char *name, bool *value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetBoolReg(name, value); });
}

// Enum and string values arrive as non-const char pointers and are passed on as they are.
int ST_SetEnumReg(int handle, const char *name, char *value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.SetEnumReg(name, value); });
}

int ST_GetEnumReg(int handle, const char *name, char *text, unsigned int *length) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetEnumReg(name, text, length); });
}

int ST_SetStrReg(int handle, const char *name, char *value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.SetStrReg(name, value); });
}

int ST_GetStrReg(int handle, const char *name, char *text, unsigned int *length) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetStrReg(name, text, length); });
}

int ST_SetCmdReg(int handle, const char *name) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.SetCmdReg(name); });
}

int ST_GetIntRegRange(int handle, const char *name, int64_t *min, int64_t *max, int64_t *increment) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetIntRegRange(name, min, max, increment); });
}

int ST_GetFloatRegRange(int handle, const char *name, double *min, double *max) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetFloatRegRange(name, min, max); });
}

int ST_GetEnumEntrySize(int handle, const char *name, int *count) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetEnumEntrySize(name, count); });
}

int ST_GetEnumEntryIntValue(int handle, const char *name, int index, int *value) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.GetEnumEntryIntValue(name, index, value); });
}

int ST_GetEnumEntryValue(int handle, const char *name, int index, char *text, unsigned int *length) noexcept
{
    return OnDevice(handle,
                    [&](Device &device) { return device.GetEnumEntryValue(name, index, text, length); });
}

// address and length reach ReadParam and WriteParam exactly as given.
int ST_ReadParam(int handle, unsigned char *data, int64_t address, int64_t length) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.ReadParam(data, address, length); });
}

int ST_WriteParam(int handle, const unsigned char *data, int64_t address, int64_t length) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.WriteParam(data, address, length); });
}

// Needs no camera, but still answers BNK_ERR_NO_SYSTEM without a system. A null destination is
// refused.
int ST_CvtColor(struct _bnkBuffer source, struct _bnkBuffer *destination, int code) noexcept
{
    return OnSystem([&](System &) -> int {
        if (!destination)
            return BNK_ERR_INVALID_PARAMETER;
        return ky::camctrl::CvtColor(source, *destination, code);
    });
}

// Hands the record to FreeBuffer. Like ST_CvtColor, it needs a system but no camera.
int ST_FreeBuffer(struct _bnkBuffer *image) noexcept
{
    return OnSystem([image](System &) -> int {
        if (!image)
            return BNK_ERR_INVALID_PARAMETER;
        ky::camctrl::FreeBuffer(*image);
        return BNK_OK;
    });
}

// The settings-file calls pass the path, format and visibility on unchecked.
int ST_ImportXML(int handle, const char *path) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.ImportXML(path); });
}

int ST_ExportXML(int handle, const char *path, int format, int visibility) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.ExportXML(path, format, visibility); });
}

int ST_ImportJson(int handle, const char *path) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.ImportJson(path); });
}

int ST_ExportJson(int handle, const char *path, int visibility) noexcept
{
    return OnDevice(handle, [&](Device &device) { return device.ExportJson(path, visibility); });
}

int ST_AcqStart(int handle) noexcept
{
    return OnDevice(handle, [](Device &device) { return device.AcqStart(); });
}

int ST_AcqStop(int handle) noexcept
{
    return OnDevice(handle, [](Device &device) { return device.AcqStop(); });
}

int ST_DoAbortGrab(int handle) noexcept
{
    return OnDevice(handle, [](Device &device) { return device.DoAbortGrab(); });
}

int ST_SetGrabTimeout(int handle, unsigned int milliseconds) noexcept
{
    return OnDevice(handle, [milliseconds](Device &device) { return device.SetGrabTimeout(milliseconds); });
}

int ST_GetGrabTimeout(int handle, unsigned int *milliseconds) noexcept
{
    return OnDevice(handle, [milliseconds](Device &device) { return device.GetGrabTimeout(milliseconds); });
}

int ST_SetBufferCount(int handle, unsigned int count) noexcept
{
    return OnDevice(handle, [count](Device &device) { return device.SetBufferCount(count); });
}

int ST_GetBufferCount(int handle, unsigned int *count) noexcept
{
    return OnDevice(handle, [count](Device &device) { return device.GetBufferCount(count); });
}

int ST_InitBuffer(int handle, struct _bnkBuffer *image, int bytesPerPixel) noexcept
{
    return OnDevice(
        handle, [image, bytesPerPixel](Device &device) { return device.InitBuffer(image, bytesPerPixel); });
}

// The wait happens inside OnDevice, so the camera stays entered. If another thread closes it,
// GrabImage is woken and answers BNK_ERR_NO_DEVICE.
int ST_GrabImage(int handle, struct _bnkBuffer *image) noexcept
{
    return OnDevice(handle, [image](Device &device) { return device.GrabImage(image); });
}

int ST_SingleGrabImage(int handle, struct _bnkBuffer *image) noexcept
{
    return OnDevice(handle, [image](Device &device) { return device.SingleGrabImage(image); });
}

// Goes through OnSystem rather than OnDevice, so a free handle reads as no image instead of
// BNK_ERR_NO_DEVICE. An open camera answers for itself, including a null pointer.
int ST_GetImageAvailable(int handle, unsigned int *available) noexcept
{
    return OnSystem([&](System &system) -> int {
        const DeviceCall device = system.EnterDevice(handle);
        if (!device) {
            // A handle not in use has no image waiting: 0, and the answer is 0.
            if (!available)
                return BNK_ERR_INVALID_PARAMETER;
            *available = 0;
            return BNK_OK;
        }
        return device->GetImageAvailable(available);
    });
}

// The statistics calls read the stream's own features through StreamParameters.
int ST_GetGrabCount(int handle, uint64_t *blocks, uint64_t *errors) noexcept
{
    return OnDevice(handle, [blocks, errors](Device &device) { return device.GetGrabCount(blocks, errors); });
}

int ST_GetFrameRate(int handle, double *rate) noexcept
{
    return OnDevice(handle, [rate](Device &device) { return device.GetFrameRate(rate); });
}

int ST_GetBandwidth(int handle, double *mbps) noexcept
{
    return OnDevice(handle, [mbps](Device &device) { return device.GetBandwidth(mbps); });
}

// callback and user are handed on together for the given type; nothing here checks the callback.
int ST_RegisterGrabCallback(int handle, int type, GrabCallback callback, void *user) noexcept
{
    return OnDevice(handle,
                    [&](Device &device) { return device.RegisterGrabCallback(type, callback, user); });
}

int ST_UnregisterGrabCallback(int handle, int type) noexcept
{
    return OnDevice(handle, [type](Device &device) { return device.UnregisterGrabCallback(type); });
}

int ST_RegisterEventCallback(int handle, int eventId, EventCallback callback, void *user) noexcept
{
    return OnDevice(handle,
                    [&](Device &device) { return device.RegisterEventCallback(eventId, callback, user); });
}

int ST_UnregisterEventCallback(int handle, int eventId) noexcept
{
    return OnDevice(handle, [eventId](Device &device) { return device.UnregisterEventCallback(eventId); });
}

}  // extern "C"
