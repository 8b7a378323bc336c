/*
 * Builds a small host-side feature set for one GigE Vision connection. Its features read and write
 * three things: the connection's command-client settings, the device's heartbeat timeout register,
 * and two packet-size choices kept in this object. The constructor fills the set in three groups,
 * and Load then hands the finished set to a parameter array. Client settings are changed by
 * copying the whole settings struct, editing one field and storing it back, so each feature
 * changes only its own field. The packet-size features only store values, which DefaultPacketSize
 * combines for negotiation.
 */
#include "GevLinkParameters.h"

#include "GevConnection.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyGevConstants.h"

namespace ky {
namespace device {

namespace {

gc::FeatureDocument Document()
{
    gc::FeatureDocument document = gc::FeatureDocument::Host(
        "GigEVisionLink", "Parameters of the connection to a GigE Vision device", "Link");
    document.productGuid = "7d1a6a52-3f4c-4f0e-9b0a-6b7c1e0f0a01";
    document.versionGuid = "7d1a6a52-3f4c-4f0e-9b0a-6b7c1e0f0a02";
    return document;
}

// Each value is a 32-bit unsigned big-endian register of the port "Link".
constexpr gc::FeatureSet::Registers kRegisters{0, 4, false};

// Every feature goes into the category "Connection"; each caller then adds its own range, unit,
// getter and setter.
gc::HostFeature Feature(gc::FeatureKind kind, const char *name, const char *toolTip)
{
    return gc::HostFeature::Make(kind, name, "Connection", toolTip);
}

}  // namespace

GevLinkParameters::GevLinkParameters(GevConnection &connection, KyDeviceGEV &device)
    : mConnection(connection), mDevice(device), mSet(Document(), kRegisters)
{
    // Each step adds its features to mSet, so Load gives the complete set only once the
    // constructor has run.
    AddClientFeatures();
    AddHeartbeatFeatures();
    AddPacketSizeFeatures();
}

// The command client's settings: how long it waits, how often it retries, UDP or TCP.
void GevLinkParameters::AddClientFeatures()
{
    using gc::FeatureKind;
    // Reads the connection's current settings each time, so a getter always shows what the client
    // uses now, not a value cached here.
    auto settings = [this] { return mConnection.ClientSettings(); };
    // Copies the settings, lets `edit` change one field and writes the whole struct back. It
    // always succeeds with an empty KyResult.
    auto change = [this](auto edit) {
        GvcpClient::Settings s = mConnection.ClientSettings();
        edit(s);
        mConnection.SetClientSettings(s);
        return KyResult();
    };

    gc::HostFeature answer =
        Feature(FeatureKind::Integer, "AnswerTimeout", "How long a command waits for the device's answer");
    answer.spec.Range("10", "60000").Unit("ms");
    // The struct holds a std::chrono duration, and count() gives it in milliseconds to match the
    // unit and the 10..60000 range.
    answer.get = [settings](int64_t &v) {
        v = settings().answerTimeout.count();
        return KyResult();
    };
    answer.set = [change](int64_t v) {
        return change([v](GvcpClient::Settings &s) { s.answerTimeout = std::chrono::milliseconds(v); });
    };
    mSet.Add(answer);

    gc::HostFeature retries = Feature(FeatureKind::Integer, "CommandRetryCount",
                                      "How many times a command is sent again when no answer comes");
    retries.spec.Range("0", "20");
    // The feature counts retries, the struct counts sends: attempts 3 reads as 2, and writing 0
    // stores attempts 1, so the range 0..20 covers 1..21 sends.
    retries.get = [settings](int64_t &v) {
        v = settings().attempts - 1;
        return KyResult();
    };
    retries.set = [change](int64_t v) {
        return change([v](GvcpClient::Settings &s) { s.attempts = static_cast<uint32_t>(v) + 1; });
    };
    mSet.Add(retries);

    gc::HostFeature tcp =
        Feature(FeatureKind::Boolean, "TCPTransport",
                "The next Connect reaches the device over TCP: control and events (only a soft "
                "device of this kit with its TCP transport on accepts it); off, over UDP");
    tcp.get = [settings](int64_t &v) {
        v = settings().tcp ? 1 : 0;
        return KyResult();
    };
    // Any nonzero value turns TCP on, and the getter gives back only 0 or 1.
    tcp.set = [change](int64_t v) { return change([v](GvcpClient::Settings &s) { s.tcp = v != 0; }); };
    mSet.Add(tcp);
}

void GevLinkParameters::AddHeartbeatFeatures()
{
    using gc::FeatureKind;
    gc::HostFeature interval =
        Feature(FeatureKind::Integer, "HeartbeatInterval",
                "How often the heartbeat keeps control of the device (from the heartbeat timeout)");
    interval.spec.Unit("ms");
    // No setter is given, so the feature is read-only; its value comes from the connection.
    interval.get = [this](int64_t &v) {
        v = mConnection.HeartbeatPeriodMs();
        return KyResult();
    };
    mSet.Add(interval);

    gc::HostFeature timeout =
        Feature(FeatureKind::Integer, "HeartbeatTimeout",
                "The device's heartbeat timeout: it drops control after this long without a heartbeat");
    timeout.spec.Range("500", "600000").Unit("ms");
    // The register is read from the device on every get, and v is set whatever the result; the
    // returned result tells whether it holds the register's value.
    timeout.get = [this](int64_t &v) {
        uint32_t value = 0;
        KyResult result = mDevice.ReadRegister(gev::HEARTBEAT_TIMEOUT_OFFSET, value);
        v = value;
        return result;
    };
    timeout.set = [this](int64_t v) {
        // The range 500..600000 keeps v within uint32_t, so the cast loses nothing for accepted
        // values.
        return mDevice.WriteRegister(gev::HEARTBEAT_TIMEOUT_OFFSET, static_cast<uint32_t>(v));
    };
    mSet.Add(timeout);
}

// How NegotiatePacketSize chooses the stream's packet size.
void GevLinkParameters::AddPacketSizeFeatures()
{
    using gc::FeatureKind;
    gc::HostFeature negotiation =
        Feature(FeatureKind::Boolean, "AutoNegotiation",
                "Packet-size negotiation takes the largest size the adapter's MTU allows; "
                "off, it takes DefaultPacketSize");
    negotiation.get = [this](int64_t &v) {
        v = mAutoNegotiation ? 1 : 0;
        return KyResult();
    };
    // Only the host-side flag changes; DefaultPacketSize reads it when negotiation next runs. Both
    // members are atomic because that read may come from another thread.
    negotiation.set = [this](int64_t v) {
        mAutoNegotiation = v != 0;
        return KyResult();
    };
    mSet.Add(negotiation);

    gc::HostFeature packetSize =
        Feature(FeatureKind::Integer, "DefaultPacketSize",
                "Stream packet size set by negotiation while AutoNegotiation is off");
    // Values run from 576 to 9000 in steps of 4; the stored default is 1500 minus the GVSP IP/UDP
    // overhead.
    packetSize.spec.Range("576", "9000", "4").Unit("B");
    packetSize.get = [this](int64_t &v) {
        v = mDefaultPacketSize;
        return KyResult();
    };
    packetSize.set = [this](int64_t v) {
        mDefaultPacketSize = static_cast<uint32_t>(v);
        return KyResult();
    };
    mSet.Add(packetSize);
}

// Hands out the set that the constructor filled.
KyResult GevLinkParameters::Load(KyGenParameterArray &array) { return mSet.Load(array); }

}  // namespace device
}  // namespace ky
