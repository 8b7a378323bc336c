/*
 * Keeps one process-wide registry of serial port echo sinks. AddEchoSink and RemoveEchoSink turn
 * the registry's outcome into a KyResult. ForEachEchoSink runs a call on each registered sink
 * through ky::base::Guarded, labelled with what. The sink's virtual methods get empty bodies here,
 * so a subclass overrides only the ones it needs.
 */
#include "SerialEchoSinks.h"

#include "ky/Guarded.h"
#include "ky/SinkRegistry.h"
#include "ky/base/KyLogCategories.h"
#include "ky/base/KyLogger.h"
#include "ky/serial/KyDeviceSerialPort.h"
#include "ky/serial/KyDeviceSerialPortEchoSink.h"

namespace ky::serial {

namespace {

using Registry = ky::base::SinkRegistry<KyDeviceSerialPortEchoSink>;

// Never destroyed: a port may echo while the process exits.
Registry &Sinks()
{
    static Registry *sinks = new Registry;
    return *sinks;
}

}  // namespace

KyResult AddEchoSink(KyDeviceSerialPortEchoSink *sink)
{
    switch (Sinks().Add(sink)) {
    case Registry::Change::Null:
        return KyResult(KY_INVALID_PARAMETER, "null echo sink");
    case Registry::Change::Repeat:
        return KyResult(KY_INVALID_PARAMETER, "the echo sink is registered already");
    // Any outcome other than Null or Repeat counts as success.
    default:
        return KyResult(KY_OK);
    }
}

KyResult RemoveEchoSink(KyDeviceSerialPortEchoSink *sink)
{
    switch (Sinks().Remove(sink)) {
    case Registry::Change::Null:
        return KyResult(KY_INVALID_PARAMETER, "null echo sink");
    case Registry::Change::Missing:
        return KyResult(KY_NOT_FOUND, "the echo sink is not registered");
    // Any outcome other than Null or Missing counts as success.
    default:
        return KyResult(KY_OK);
    }
}

void ForEachEchoSink(const char *what, const std::function<void(KyDeviceSerialPortEchoSink &)> &call)
{
    // Each sink's call goes through its own Guarded wrapper, with what as the label.
    Sinks().ForEach(
        [&](KyDeviceSerialPortEchoSink &sink) { ky::base::Guarded(nullptr, what, [&] { call(sink); }); });
}

}  // namespace ky::serial

KyDeviceSerialPortEchoSink::~KyDeviceSerialPortEchoSink() = default;
// Empty default bodies: a sink that overrides none of these receives nothing.
void KyDeviceSerialPortEchoSink::OnDataSent(KyDeviceSerialPort *, const uint8_t *, uint32_t) { }
void KyDeviceSerialPortEchoSink::OnDataReceived(KyDeviceSerialPort *, const uint8_t *, uint32_t) { }
void KyDeviceSerialPortEchoSink::OnReadComplete(KyDeviceSerialPort *) { }
