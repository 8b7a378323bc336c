/*
 * Fills the register map with the GigE Vision bootstrap registers, and separately with the GenICam
 * XML file and its URLs. AddRegisters resets mResult and adds the identity, network, timing,
 * channel and feature-state groups in turn; every Add hands mResult to the map's AddNew, and the
 * final mResult is returned. Some registers are constants set once. Others have read hooks that
 * refresh them from the identity, the clock or the current network configuration on each read.
 * Others have check and write hooks that clamp or reject a written value and copy accepted ones
 * into mContext.persistent under networkMutex. AddXml is a call of its own and resets mResult
 * again.
 */
#include "registers/SoftBootstrap.h"

#include <cstdio>

#include "SoftDeviceInfo.h"
#include "genapi/SoftStandardFeatures.h"
#include "genapi/SoftXmlZip.h"
#include "gev/Gvsp.h"

namespace ky::soft {

using namespace ky::gev;

namespace {

// The GVCP features the device advertises in GVCPCapability.
constexpr uint32_t GVCP_CAPABILITIES =
    GVCP_CAP_USER_DEFINED_NAME_MASK | GVCP_CAP_SERIAL_NUMBER_MASK | GVCP_CAP_HEARTBEAT_DISABLE_MASK |
    GVCP_CAP_LINK_SPEED_MASK | GVCP_CAP_PENDING_ACK_MASK | GVCP_CAP_EVENTDATA_MASK | GVCP_CAP_EVENT_MASK |
    GVCP_CAP_WRITEMEM_MASK | GVCP_CAP_PACKETRESEND_MASK;
// The only GVCPConfiguration bits a write may keep.
constexpr uint32_t GVCP_CONFIG_SUPPORTED =
    GVCP_CONFIG_HEARTBEAT_DISABLE_MASK | GVCP_CONFIG_PENDING_ACK_ENABLE_MASK;
// The only CurrentIPConfiguration bits a write may keep.
constexpr uint32_t IP_CONFIG_SUPPORTED = IP_CONFIG_PERSISTENT_MASK | IP_CONFIG_DHCP_MASK | IP_CONFIG_LLA_MASK;

// A read-only text register refreshed from the identity on each read.
template <typename Field>
SoftRegister::ReadHook IdentityText(SoftDeviceInfo &info, Field field)
{
    // A fresh Snapshot is taken on each read, so the register follows changes to the identity
    // instead of a copy made here.
    return [&info, field](SoftRegister &reg) { reg.SetRawString(info.Snapshot().*field); };
}

// A read-only address register refreshed from the current network configuration on each read.
SoftRegister::ReadHook CurrentAddress(SoftDeviceContext &context, uint32_t SoftNetworkConfig::*field)
{
    return [&context, field](SoftRegister &reg) {
        std::lock_guard<std::mutex> lock(context.networkMutex);
        // Taken under networkMutex, so a read never sees a configuration another thread is halfway
        // through changing.
        reg.SetRawU32(context.current.*field);
    };
}

// A read-write register whose accepted value is also kept in the persistent configuration.
SoftRegister::WriteHook KeepPersistent(SoftDeviceContext &context, uint32_t SoftPersistentConfig::*field)
{
    return [&context, field](SoftRegister &reg) {
        std::lock_guard<std::mutex> lock(context.networkMutex);
        context.persistent.*field = reg.GetRawU32();
    };
}

SoftRegister::WriteHook KeepPersistentAddress(SoftDeviceContext &context, uint32_t SoftNetworkConfig::*field)
{
    return [&context, field](SoftRegister &reg) {
        std::lock_guard<std::mutex> lock(context.networkMutex);
        // The nested persistent network configuration, not the other fields of the persistent
        // configuration.
        context.persistent.persistent.*field = reg.GetRawU32();
    };
}

}  // namespace

std::string SoftBootstrap::XmlUrl(const char *fileName, uint32_t address, size_t size)
{
    char url[96];
    // Address and size are in hexadecimal without a prefix: "KySoftDevice.xml" at 0x10000 with
    // 0x1234 bytes gives "Local:KySoftDevice.xml;10000;1234". A longer result is cut to 95
    // characters.
    std::snprintf(url, sizeof(url), "Local:%s;%X;%zX", fileName, address, size);
    return url;
}

SoftRegister *SoftBootstrap::Add(const char *name, uint32_t address, uint32_t length, KyGenAccessMode mode,
                                 bool arrayOfBytes)
{
    return mMap.AddNew(KyString(name), address, length, mode, arrayOfBytes, mResult);
}

SoftRegister *SoftBootstrap::AddConstant(const char *name, uint32_t address, uint32_t value)
{
    // Read-only and 4 bytes wide; a failed Add returns null, and no value is set.
    SoftRegister *reg = Add(name, address, 4, KyGenAccessModeReadOnly);
    if (reg) {
        reg->SetRawU32(value);
    }
    return reg;
}

KyResult SoftBootstrap::AddRegisters()
{
    mResult = KyResult(KY_OK);
    AddIdentity();
    AddNetwork();
    AddTiming();
    AddChannels();
    AddFeatureState();
    return mResult;
}

void SoftBootstrap::AddIdentity()
{
    using Identity = SoftDeviceInfo::Identity;
    SoftDeviceInfo &info = mContext.info;
    AddConstant("Version", VERSION_OFFSET, 2u << VERSION_MAJOR_SHIFT);
    AddConstant("DeviceMode", DEVICE_MODE_OFFSET, DEVICE_MODE_BIG_ENDIAN_MASK | DEVICE_MODE_CHARSET_UTF8);
    // The 48-bit MAC split into its upper and lower 32 bits.
    AddConstant("DeviceMacAddressHigh", MAC_HIGH_OFFSET, static_cast<uint32_t>(MacToU64(mContext.mac) >> 32));
    AddConstant("DeviceMacAddressLow", MAC_LOW_OFFSET, static_cast<uint32_t>(MacToU64(mContext.mac)));
    const struct
    {
        const char *name;
        uint32_t address;
        uint32_t size;
        std::string Identity::*field;
    } texts[] = {
        {"ManufacturerName", MANUFACTURER_NAME_OFFSET, MANUFACTURER_NAME_SIZE, &Identity::manufacturer},
        {"ModelName", MODEL_NAME_OFFSET, MODEL_NAME_SIZE, &Identity::model},
        {"DeviceVersion", DEVICE_VERSION_OFFSET, DEVICE_VERSION_SIZE, &Identity::version},
        {"ManufacturerInfo", MANUFACTURER_INFO_OFFSET, MANUFACTURER_INFO_SIZE, &Identity::manufacturerInfo},
        {"SerialNumber", SERIAL_NUMBER_OFFSET, SERIAL_NUMBER_SIZE, &Identity::serial},
        {"DeviceFirmwareVersion", FIRMWARE_VERSION_OFFSET, FIRMWARE_VERSION_SIZE, &Identity::firmwareVersion},
    };
    for (const auto &text : texts) {
        // Text registers are byte arrays, so their strings are not treated as big-endian words.
        if (SoftRegister *reg = Add(text.name, text.address, text.size, KyGenAccessModeReadOnly, true)) {
            reg->SetHooks(IdentityText(info, text.field), nullptr, nullptr);
        }
    }
    if (SoftRegister *reg = Add("UserDefinedName", USER_DEFINED_NAME_OFFSET, USER_DEFINED_NAME_SIZE,
                                KyGenAccessModeReadWrite, true)) {
        // Starts from the stored name; each accepted write copies the name back into the
        // persistent configuration.
        reg->SetRawString(mContext.persistent.userName);
        SoftDeviceContext &context = mContext;
        reg->SetHooks(nullptr, nullptr, [&context](SoftRegister &r) {
            std::lock_guard<std::mutex> lock(context.networkMutex);
            context.persistent.userName = r.GetRawString();
        });
    }
}

void SoftBootstrap::AddNetwork()
{
    SoftDeviceContext &context = mContext;
    AddConstant("SupportedIPConfiguration", SUPPORTED_IP_CONFIG_OFFSET, IP_CONFIG_SUPPORTED);
    if (SoftRegister *reg =
            Add("CurrentIPConfiguration", CURRENT_IP_CONFIG_OFFSET, 4, KyGenAccessModeReadWrite)) {
        // Starts from the stored configuration, and each accepted write is stored again through
        // KeepPersistent.
        reg->SetRawU32(context.persistent.ipConfig);
        // Link-local is always on, as on every GigE Vision camera; other bits are not kept.
        reg->SetHooks(
            nullptr,
            [](SoftRegister &r) {
                // A write of only the DHCP bit is kept as DHCP plus link-local, and any
                // unsupported bit is dropped.
                r.SetRawU32((r.GetRawU32() & IP_CONFIG_SUPPORTED) | IP_CONFIG_LLA_MASK);
                return KyResult(KY_OK);
            },
            KeepPersistent(context, &SoftPersistentConfig::ipConfig));
    }
    const struct
    {
        const char *name;
        uint32_t address;
        uint32_t SoftNetworkConfig::*field;
    } current[] =
        {
            {"CurrentIPAddress", CURRENT_IP_OFFSET, &SoftNetworkConfig::ip},
            {"CurrentSubnetMask", CURRENT_SUBNET_MASK_OFFSET, &SoftNetworkConfig::mask},
            {"CurrentDefaultGateway", CURRENT_GATEWAY_OFFSET, &SoftNetworkConfig::gateway},
        },
      persistent[] = {
          {"PersistentIPAddress", PERSISTENT_IP_OFFSET, &SoftNetworkConfig::ip},
          {"PersistentSubnetMask", PERSISTENT_SUBNET_MASK_OFFSET, &SoftNetworkConfig::mask},
          {"PersistentDefaultGateway", PERSISTENT_GATEWAY_OFFSET, &SoftNetworkConfig::gateway},
      };
    // Current values are read-only and refreshed on each read; the persistent ones are writable
    // and start from the stored configuration.
    for (const auto &c : current) {
        if (SoftRegister *reg = Add(c.name, c.address, 4, KyGenAccessModeReadOnly)) {
            reg->SetHooks(CurrentAddress(context, c.field), nullptr, nullptr);
        }
    }
    for (const auto &p : persistent) {
        if (SoftRegister *reg = Add(p.name, p.address, 4, KyGenAccessModeReadWrite)) {
            reg->SetRawU32(context.persistent.persistent.*p.field);
            reg->SetHooks(nullptr, nullptr, KeepPersistentAddress(context, p.field));
        }
    }
    AddConstant("NumberOfNetworkInterfaces", NUMBER_OF_INTERFACES_OFFSET, 1);
    AddConstant("LinkSpeed", LINK_SPEED_OFFSET, LINK_SPEED_MBPS);
}

void SoftBootstrap::AddTiming()
{
    SoftDeviceContext &context = mContext;
    AddConstant("GVCPCapability", GVCP_CAPABILITY_OFFSET, GVCP_CAPABILITIES);
    if (SoftRegister *reg = Add("HeartbeatTimeout", HEARTBEAT_TIMEOUT_OFFSET, 4, KyGenAccessModeReadWrite)) {
        // Starts at the default timeout; the check hook below raises any shorter write.
        reg->SetRawU32(HEARTBEAT_TIMEOUT_DEFAULT_MS);
        reg->SetHooks(
            nullptr,
            [](SoftRegister &r) {
                // A write one below HEARTBEAT_TIMEOUT_MIN_MS is stored as the minimum itself;
                // longer values are kept as written.
                if (r.GetRawU32() < HEARTBEAT_TIMEOUT_MIN_MS) {
                    r.SetRawU32(HEARTBEAT_TIMEOUT_MIN_MS);  // cameras round short timeouts up
                }
                return KyResult(KY_OK);
            },
            nullptr);
    }
    // A high half of 0 means the tick frequency is TIMESTAMP_TICKS_PER_SECOND, which fits in the
    // low half.
    AddConstant("TimestampTickFrequencyHigh", TIMESTAMP_TICK_HIGH_OFFSET, 0);
    AddConstant("TimestampTickFrequencyLow", TIMESTAMP_TICK_LOW_OFFSET, TIMESTAMP_TICKS_PER_SECOND);
    if (SoftRegister *reg = Add("TimestampControl", TIMESTAMP_CONTROL_OFFSET, 4, KyGenAccessModeWriteOnly)) {
        reg->SetHooks(nullptr, nullptr, [&context](SoftRegister &r) {
            const uint32_t control = r.GetRawU32();
            // With both bits in one write, the reset runs first, so the latched value is taken
            // just after the new base.
            if (control & TIMESTAMP_CONTROL_RESET_MASK) {
                context.timestampBase = std::chrono::steady_clock::now();
            }
            if (control & TIMESTAMP_CONTROL_LATCH_MASK) {
                context.latchedTimestamp = context.Timestamp();
            }
            // Cleared after acting, so the register never keeps a command that could be taken for
            // a new one.
            r.SetRawU32(0);
        });
    }
    // Half 0 is the high word and half 1 the low word of the latched timestamp; both change only
    // when a latch is written.
    for (uint32_t half = 0; half < 2; ++half) {
        const uint32_t address = half == 0 ? TIMESTAMP_VALUE_HIGH_OFFSET : TIMESTAMP_VALUE_LOW_OFFSET;
        if (SoftRegister *reg = Add(half == 0 ? "TimestampValueHigh" : "TimestampValueLow", address, 4,
                                    KyGenAccessModeReadOnly)) {
            reg->SetHooks(
                [&context, half](SoftRegister &r) {
                    const uint64_t latched = context.latchedTimestamp;
                    r.SetRawU32(static_cast<uint32_t>(half == 0 ? latched >> 32 : latched));
                },
                nullptr, nullptr);
        }
    }
    if (SoftRegister *reg = Add("GVCPConfiguration", GVCP_CONFIG_OFFSET, 4, KyGenAccessModeReadWrite)) {
        reg->SetHooks(
            nullptr,
            [](SoftRegister &r) {
                r.SetRawU32(r.GetRawU32() & GVCP_CONFIG_SUPPORTED);
                return KyResult(KY_OK);
            },
            nullptr);
    }
    AddConstant("PendingTimeout", PENDING_TIMEOUT_OFFSET, PENDING_TIMEOUT_MS);
    // Added without hooks here; its handling lies outside this file.
    Add("ControlChannelPrivilege", CCP_OFFSET, 4, KyGenAccessModeReadWrite);
}

void SoftBootstrap::AddChannels()
{
    AddConstant("NumberOfMessageChannels", MESSAGE_CHANNEL_COUNT_OFFSET, 1);
    AddConstant("NumberOfStreamChannels", STREAM_CHANNEL_COUNT_OFFSET, mContext.streamCount);
    AddConstant("MessageChannelCapability", MESSAGE_CHANNEL_CAPABILITY_OFFSET, 0);
    AddConstant("GVSPCapability", GVSP_CAPABILITY_OFFSET, 0);
    Add("MessageChannelPort", MCP_OFFSET, 4, KyGenAccessModeReadWrite);
    Add("MessageChannelDestination", MCDA_OFFSET, 4, KyGenAccessModeReadWrite);
    // The token a TCP destination's connection claimed: written by the controller, read by none.
    Add("MessageChannelTcpToken", MC_TCP_TOKEN_OFFSET, 4, KyGenAccessModeWriteOnly);
    if (SoftRegister *reg =
            Add("MessageChannelTransmissionTimeout", MCTT_OFFSET, 4, KyGenAccessModeReadWrite)) {
        reg->SetRawU32(MCTT_DEFAULT_MS);
    }
    if (SoftRegister *reg = Add("MessageChannelRetryCount", MCRC_OFFSET, 4, KyGenAccessModeReadWrite)) {
        reg->SetRawU32(MCRC_DEFAULT);
    }
    // Holds the port known when the map is built; SoftMessageChannel::WireRegisters later gives it
    // a read hook that returns the socket's current port.
    AddConstant("MessageChannelSourcePort", MCSP_OFFSET, mContext.messageSourcePort);
    // Each stream channel gets the same block of registers, placed by StreamChannelOffset.
    for (uint32_t channel = 0; channel < mContext.streamCount; ++channel) {
        const std::string suffix = std::to_string(channel);
        Add(("StreamChannelPort" + suffix).c_str(), StreamChannelOffset(SCP0_OFFSET, channel), 4,
            KyGenAccessModeReadWrite);
        if (SoftRegister *reg =
                Add(("StreamChannelPacketSize" + suffix).c_str(), StreamChannelOffset(SCPS0_OFFSET, channel),
                    4, KyGenAccessModeReadWrite)) {
            // A full 1500-byte Ethernet payload less the IP and UDP headers.
            reg->SetRawU32(1500 - GVSP_IP_UDP_OVERHEAD_SIZE);  // an Ethernet frame's datagram
        }
        Add(("StreamChannelPacketDelay" + suffix).c_str(), StreamChannelOffset(SCPD0_OFFSET, channel), 4,
            KyGenAccessModeReadWrite);
        Add(("StreamChannelDestination" + suffix).c_str(), StreamChannelOffset(SCDA0_OFFSET, channel), 4,
            KyGenAccessModeReadWrite);
        Add(("StreamChannelTcpToken" + suffix).c_str(), StreamChannelOffset(SC_TCP_TOKEN0_OFFSET, channel), 4,
            KyGenAccessModeWriteOnly);
        AddConstant(("StreamChannelSourcePort" + suffix).c_str(), StreamChannelOffset(SCSP0_OFFSET, channel),
                    0);
        AddConstant(("StreamChannelCapability" + suffix).c_str(), StreamChannelOffset(SCC0_OFFSET, channel),
                    0);
        Add(("StreamChannelConfiguration" + suffix).c_str(), StreamChannelOffset(SCCFG0_OFFSET, channel), 4,
            KyGenAccessModeReadWrite);
    }
}

KyResult SoftBootstrap::AddXml(bool zipped)
{
    mResult = KyResult(KY_OK);
    const std::string &xml = mContext.xml;
    std::vector<uint8_t> file(xml.begin(), xml.end());
    if (zipped) {
        // The zip replaces the raw text, so the size limit below applies to the packed file.
        KyResult packed = SoftXmlZip::Pack("KySoftDevice.xml", xml, file);
        if (packed.IsFailure()) {
            return packed;
        }
    }
    // Rounded up to whole 32-bit words, for example 1001 bytes gives a 1004-byte register; the
    // padding stays beyond the file's bytes.
    const uint32_t size = static_cast<uint32_t>((file.size() + 3) / 4 * 4);
    // An empty XML is refused even when zipping would have produced a non-empty file.
    if (xml.empty() || file.size() > XML_FILE_MAX_SIZE) {
        return KyResult(KY_GENICAM_XML_ERROR, "the GenICam XML file is empty or too large");
    }
    if (SoftRegister *reg = Add("GenICamXMLFile", XML_FILE_OFFSET, size, KyGenAccessModeReadOnly, true)) {
        reg->SetRaw(file.data(), file.size());
    }
    if (SoftRegister *reg =
            Add("FirstURL", FIRST_URL_OFFSET, FIRST_URL_SIZE, KyGenAccessModeReadOnly, true)) {
        // The URL names the file's true size, not the padded register length, so a reader takes no
        // padding bytes.
        reg->SetRawString(
            XmlUrl(zipped ? "KySoftDevice.zip" : "KySoftDevice.xml", XML_FILE_OFFSET, file.size()));
    }
    Add("SecondURL", SECOND_URL_OFFSET, SECOND_URL_SIZE, KyGenAccessModeReadOnly, true);
    return mResult;
}

// The registers behind TLParamsLocked, EventSelector and EventNotification.
void SoftBootstrap::AddFeatureState()
{
    SoftDeviceContext &context = mContext;
    if (SoftRegister *reg = Add("TLParamsLocked", TL_PARAMS_LOCKED_OFFSET, 4, KyGenAccessModeReadWrite)) {
        reg->SetHooks(
            nullptr,
            [](SoftRegister &r) {
                // Only 0 and 1 are accepted; any other write is rejected rather than clamped.
                return r.GetRawU32() <= 1 ? KyResult(KY_OK)
                                          : KyResult(KY_INVALID_PARAMETER, "TLParamsLocked is 0 or 1");
            },
            nullptr);
    }
    SoftRegister *selector = Add("EventSelector", EVENT_SELECTOR_OFFSET, 4, KyGenAccessModeReadWrite);
    // Without the selector, EventNotification has nothing to index by and is not added.
    if (selector == nullptr) {
        return;
    }
    // Starts on the first standard event; the check hook rejects a code that CheckEventCode does
    // not accept.
    selector->SetRawU32(SoftStandardFeatures::Events().front().second);
    selector->SetHooks(
        nullptr, [](SoftRegister &r) { return SoftStandardFeatures::CheckEventCode(r.GetRawU32()); },
        nullptr);
    if (SoftRegister *reg =
            Add("EventNotification", EVENT_NOTIFICATION_OFFSET, 4, KyGenAccessModeReadWrite)) {
        reg->SetHooks(
            [&context, selector](SoftRegister &r) {
                std::lock_guard<std::mutex> lock(context.eventMutex);
                // The value shown is the entry for the event the selector names at the time of the
                // read, so it follows the selector.
                r.SetRawU32(context.eventNotification[selector->GetRawU32()]);
            },
            [](SoftRegister &r) {
                return r.GetRawU32() <= 1
                           ? KyResult(KY_OK)
                           : KyResult(KY_INVALID_PARAMETER, "EventNotification is Off (0) or On (1)");
            },
            [&context, selector](SoftRegister &r) {
                std::lock_guard<std::mutex> lock(context.eventMutex);
                // Stored for the selected event only; other events keep their own setting.
                context.eventNotification[selector->GetRawU32()] = r.GetRawU32();
            });
    }
}

}  // namespace ky::soft
