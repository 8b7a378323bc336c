"""One ordinary program that keeps an object the SDK ends on its own, or one whose SDK object needs
another it does not hold, for test_ended.py: run in a child interpreter with a private loopback
network of its own, against an in-process soft device. Prints "outcome: ..." and exits 0 when the
kept object was still whole, or raised ReferenceError naming what ended it.

Usage: ended_child.py CASE (the cases are the functions of CASES below)"""
import gc
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _tavro_python as native  # noqa: E402
import tavro_python as ky  # noqa: E402

LOOPBACK_MAC, LOOPBACK_IP = "00:00:00:00:00:00", "127.0.0.1"
CUSTOM = 0x10000  # a custom register's address


def churn():
    """Collects, then reuses freed memory, so that a stale pointer reads something else."""
    gc.collect()
    junk = [bytearray(size) for size in (64, 256, 4096, 65536) for _ in range(16)]
    del junk


def soft_device(sink=None, user_sets=0):
    device = ky.KySoftDeviceGEV()
    if sink:
        assert native.KySoftDeviceGEV_RegisterEventSink(device, sink).IsOK()
    if user_sets:
        assert native.KySoftDeviceGEV_SetUserSetCount(device, user_sets).IsOK()
    started = native.KySoftDeviceGEV_Start(device, LOOPBACK_MAC)
    assert started.IsOK(), str(started.GetDescription())
    return device


def connected():
    device = ky.KyDeviceGEV()
    r = native.KyDeviceGEV_Connect(device, LOOPBACK_IP)
    assert r.IsOK(), str(r.GetDescription())
    return device


def reconnect(device):
    assert native.KyDevice_Disconnect(device).IsOK()
    assert native.KyDeviceGEV_Connect(device, LOOPBACK_IP).IsOK()


def ended(call, cause):
    """The outcome of a call on an ended object: it must raise ReferenceError naming the cause."""
    try:
        value = call()
    except ReferenceError as error:
        assert cause in str(error), str(error)
        return "refused"
    raise AssertionError("the call on an ended object returned %r" % (value,))


# ----- The cases

def list_of_a_dropped_device():
    soft = soft_device()

    def listed():
        params = native.KyDevice_GetParameters(connected())
        features = ky.KyGenParameterList()
        for name in ("DeviceModelName", "DeviceVendorName", "DeviceUserID"):
            features.Add(native.KyGenParameterArray_Get(params, name))
        return features
    features = listed()
    churn()
    names = [str(features.GetItem(i).GetName()[1]) for i in range(features.GetSize())]
    assert names == ["DeviceModelName", "DeviceVendorName", "DeviceUserID"], names
    assert str(next(iter(features)).GetName()[1]) == "DeviceModelName"
    del soft
    return "kept"


class KeepingSink(ky.IKySoftDeviceGEVEventSink):
    """Keeps the factories the device hands it while it starts."""

    def __init__(self, persisting=None):
        super().__init__()
        self.persisting = persisting

    def OnCreateCustomRegisters(self, device, factory):
        self.registers = factory
        native.IKyRegisterFactory_AddRegister(factory, "PyKeptReg", CUSTOM, 4, ky.KyGenAccessModeReadWrite,
                                              self.persisting)

    def OnCreateCustomGenApiFeatures(self, device, factory):
        self.features = factory
        regs = native.IKySoftDeviceGEV_GetRegisterMap(device)
        native.IKyGenApiFactory_SetName(factory, "PyKept")
        native.IKyGenApiFactory_CreateInteger(factory, native.IKyRegisterMap_GetRegisterByAddress(regs, CUSTOM))


def register_factory_kept():
    sink = KeepingSink()
    soft = soft_device(sink)
    churn()
    outcome = ended(lambda: native.IKyRegisterFactory_AddRegister(sink.registers, "Late", CUSTOM + 4, 4,
                                                                  ky.KyGenAccessModeReadWrite),
                    "valid only during the callback")
    native.KySoftDeviceGEV_Stop(soft)
    return outcome


def genapi_factory_kept():
    sink = KeepingSink()
    soft = soft_device(sink)
    churn()
    outcome = ended(lambda: native.IKyGenApiFactory_SetName(sink.features, "Late"), "valid only during the callback")
    native.KySoftDeviceGEV_Stop(soft)
    return outcome


class KeepingStore(ky.IKyRegisterEventSink):
    def Persist(self, register, store):
        self.kept = (register, store)
        return native.IKyRegisterStore_Persist(store, register, "").GetCode()


def register_store_kept():
    store = KeepingStore()
    soft = soft_device(KeepingSink(store), user_sets=1)
    params = native.KyDevice_GetParameters(connected())
    assert native.KyGenParameterArray_SetEnumValue(params, "UserSetSelector", "UserSet1")[0].IsOK()
    assert native.KyGenParameterArray_ExecuteCommand(params, "UserSetSave").IsOK()
    churn()
    register, kept = store.kept
    outcome = ended(lambda: native.IKyRegisterStore_Persist(kept, register, "_Late"), "valid only during the callback")
    native.KySoftDeviceGEV_Stop(soft)
    return outcome


def register_across_stop():
    soft = soft_device(KeepingSink())
    regs = native.KySoftDeviceGEV_GetRegisterMap(soft)
    register = native.IKyRegisterMap_GetRegisterByAddress(regs, CUSTOM)
    first = native.IKyRegisterMap_GetRegisterByIndex(regs, 0)
    assert native.IKyRegister_ReadInt(register)[0].IsOK()
    assert native.KySoftDeviceGEV_Stop(soft).IsOK()
    churn()
    for kept in (register, first):
        ended(lambda: native.IKyRegister_ReadInt(kept), "the soft device stopped")
        ended(lambda: kept.GetName(), "the soft device stopped")
    # Started again, the device hands out its registers anew.
    assert native.KySoftDeviceGEV_Start(soft, LOOPBACK_MAC).IsOK()
    again = native.IKyRegisterMap_GetRegisterByAddress(regs, CUSTOM)
    assert native.IKyRegister_ReadInt(again)[0].IsOK()
    ended(lambda: native.IKyRegister_ReadInt(register), "the soft device stopped")
    assert native.KySoftDeviceGEV_Stop(soft).IsOK()
    return "refused"


def feature_across_reconnect():
    soft = soft_device()
    device = connected()
    params = native.KyDevice_GetParameters(device)
    feature = native.KyGenParameterArray_Get(params, "DeviceUserID")
    model = native.KyGenParameterArray_GetString(params, "DeviceModelName")
    assert str(feature.GetName()[1]) == "DeviceUserID"
    assert native.KyDevice_Disconnect(device).IsOK()
    assert str(feature.GetName()[1]) == "DeviceUserID"  # the same node map until it connects
    assert native.KyDeviceGEV_Connect(device, LOOPBACK_IP).IsOK()
    churn()
    for kept in (feature, model):
        ended(lambda: kept.GetName(), "the device was disconnected")
        ended(lambda: native.KyGenParameter_GetName(kept), "the device was disconnected")
    # What the device hands out now is its new node map's.
    again = native.KyGenParameterArray_Get(params, "DeviceUserID")
    assert str(again.GetName()[1]) == "DeviceUserID"
    native.KyDevice_Free(device)
    del soft
    return "refused"


def serial_port_of_a_local_adapter():
    soft = soft_device()
    device = connected()

    def opened():
        adapter = ky.KyDeviceAdapter(device)
        port = ky.KyDeviceSerialPort()
        assert native.KyDeviceSerialPort_Open(port, adapter, ky.KyDeviceSerial0).IsOK()
        return port
    port = opened()
    churn()
    r, written = native.KyDeviceSerialPort_Write(port, [0x41, 0x42])
    assert r.IsOK() and written == 2
    assert native.KyDeviceSerialPort_Close(port).IsOK()
    del port
    native.KyDevice_Free(device)
    del soft
    return "kept"


def adapter_watching_across_reconnect():
    soft = soft_device()
    device = connected()
    adapter = ky.KyDeviceAdapter(device)
    assert native.KyDeviceAdapter_RegisterGenInvalidator(adapter, "DeviceUserID").IsOK()
    reconnect(device)
    churn()
    # Watched again after the reconnection: the new feature has the adapter.
    assert native.KyDeviceAdapter_RegisterGenInvalidator(adapter, "DeviceUserID").IsOK()
    assert native.KyDeviceAdapter_UnregisterGenInvalidator(adapter, "DeviceUserID").IsOK()
    assert native.KyDeviceAdapter_RegisterGenInvalidator(adapter, "DeviceUserID").IsOK()
    reconnect(device)
    del adapter
    churn()
    native.KyDevice_Free(device)
    del soft
    return "dropped"


CASES = {f.__name__: f for f in (list_of_a_dropped_device, register_factory_kept, genapi_factory_kept,
                                  register_store_kept, register_across_stop, feature_across_reconnect,
                                  serial_port_of_a_local_adapter, adapter_watching_across_reconnect)}

if __name__ == "__main__":
    print("outcome: " + CASES[sys.argv[1]](), flush=True)
