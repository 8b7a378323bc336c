/*
 * A process-wide record of which control links reach which device, and what destinations their
 * channels were given. Offer and OfferReader fill the controller and reader maps; Use counts each
 * register access per link in mUsers, and Withdraw waits on mChanged until that count drops.
 * Written and Named record a controller's namings and, when a stream listens for the device, pass
 * through Name, Tell and TellAll, which reads the source port and calls the listeners outside
 * mMutex. Each listener call is counted in its Entry so that Forget can wait for it. mNameMutex is
 * always taken before mMutex. TcpListing objects add and remove (device, local address, port) keys
 * in mTcpListed, and TcpClaim returns the token of the latest one.
 */
#include "GevChannelRecord.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "DeviceLog.h"
#include "GvcpClient.h"
#include "ky/ByteOrder.h"
#include "ky/Guarded.h"
#include "ky/device/KyGevConstants.h"

namespace ky {
namespace device {
namespace {

using Transport = GevChannelRecord::Transport;

// The TCP connection bit of an SCP value selects TCP; any other value means UDP.
Transport TransportOf(uint32_t scp)
{
    return (scp & ky::gev::SCP_TCP_CONNECTION_MASK) != 0 ? Transport::Tcp : Transport::Udp;
}

bool IsMulticast(uint32_t ip) { return (ip >> 28) == 0xE; }

}  // namespace

GevChannelRecord &GevChannelRecord::Instance()
{
    // Never destroyed: a stream may still resend or close while the process exits.
    static GevChannelRecord *const record = new GevChannelRecord();
    return *record;
}

// ---- controllers

void GevChannelRecord::Offer(uint32_t deviceIp, GvcpClient *client)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // operator[] overwrites, so each device has at most one controller here; the latest Offer
    // wins.
    mControllers[deviceIp] = client;
}

void GevChannelRecord::OfferReader(uint32_t deviceIp, GvcpClient *client)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A multimap, so a device may have several readers, and the same link may be listed twice.
    mReaders.emplace(deviceIp, client);
}

void GevChannelRecord::Withdraw(uint32_t deviceIp, const GvcpClient *client)
{
    std::unique_lock<std::mutex> lock(mMutex);
    const auto readers = mReaders.equal_range(deviceIp);
    // Only the first matching reader entry is removed; the break is needed because erase
    // invalidates the iterator.
    for (auto reader = readers.first; reader != readers.second; ++reader) {
        if (reader->second == client) {
            mReaders.erase(reader);
            break;
        }
    }
    auto found = mControllers.find(deviceIp);
    // A link that a later Offer replaced is no longer the controller here, so the new controller
    // and its namings stay.
    if (found != mControllers.end() && found->second == client) {
        mControllers.erase(found);
        // Drops every naming keyed by this device, whatever its channel.
        for (auto named = mNamings.begin(); named != mNamings.end();)
            named = named->first.first == deviceIp ? mNamings.erase(named) : std::next(named);
    }
    // Releases mMutex while waiting; it wakes when Use's notify_all finds no access of this client
    // under way.
    mChanged.wait(lock, [&] { return mUsers.count(client) == 0; });
}

KyResult GevChannelRecord::Use(uint32_t deviceIp, const std::function<KyResult(GvcpClient &)> &access,
                               bool orReader, bool *byController)
{
    // The controller is preferred; a reader is looked up only when there is no controller and
    // orReader is set.
    GvcpClient *client = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mControllers.find(deviceIp);
        if (found != mControllers.end()) {
            client = found->second;
        } else if (orReader) {
            auto reader = mReaders.find(deviceIp);
            client = reader != mReaders.end() ? reader->second : nullptr;
        }
        if (client == nullptr)
            return KyResult(KY_NOT_CONNECTED, "this process does not control the device");
        // The iterator stays valid here because mMutex is still held.
        if (byController != nullptr)
            *byController = found != mControllers.end();
        // Counted before the lock is released, so a Withdraw that starts now waits for this
        // access.
        ++mUsers[client];
    }
    KyResult result;
    // An exception becomes KY_GENERIC_ERROR, so the count below is always taken back.
    try {
        result = access(*client);
    } catch (const std::exception &e) {
        result = KyResult(KY_GENERIC_ERROR, e.what());
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The entry is erased at zero, because Withdraw tests count(client) == 0.
        if (--mUsers[client] == 0)
            mUsers.erase(client);
    }
    mChanged.notify_all();
    return result;
}

KyResult GevChannelRecord::ReadRegisters(uint32_t deviceIp, const std::vector<uint32_t> &addresses,
                                         std::vector<uint32_t> &values, uint32_t &localIp)
{
    // Values start at 0: after a failing read, that value and the rest stay 0, and localIp is not
    // set.
    values.assign(addresses.size(), 0);
    return Use(deviceIp, [&](GvcpClient &client) {
        for (size_t i = 0; i < addresses.size(); ++i) {
            KyResult result = client.ReadRegister(addresses[i], values[i]);
            if (result.IsFailure())
                return result;
        }
        localIp = client.LocalIP();
        return KyResult();
    });
}

KyResult GevChannelRecord::WriteRegisters(uint32_t deviceIp,
                                          const std::vector<std::pair<uint32_t, uint32_t>> &writes)
{
    return Use(deviceIp, [&](GvcpClient &client) {
        for (const auto &write : writes) {
            KyResult result = client.WriteRegister(write.first, write.second);
            if (result.IsFailure())
                return result;
        }
        return KyResult();
    });
}

// ---- resend routes

GevChannelRecord::Outcome GevChannelRecord::SendResend(uint32_t deviceIp, uint16_t channel, uint64_t blockId,
                                                       uint32_t firstPacketId, uint32_t lastPacketId)
{
    // Held over the send (a non-blocking one): the link cannot close meanwhile (Withdraw waits).
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mControllers.find(deviceIp);
    // A TCP controller cannot carry the datagram, so it counts as having no route.
    if (found == mControllers.end() || found->second->IsTcp())
        return Outcome::NoRoute;
    return found->second->SendPacketResend(channel, blockId, firstPacketId, lastPacketId) ? Outcome::Sent
                                                                                          : Outcome::Failed;
}

// ---- namings

uint64_t GevChannelRecord::Listen(const Destination &destination, Listener listener)
{
    // Built before the lock is taken. Kept in a shared_ptr so that Forget and TellAll can still
    // reach it after it is erased from mEntries.
    auto entry = std::make_shared<Entry>();
    entry->destination = destination;
    entry->listener = std::move(listener);
    std::lock_guard<std::mutex> lock(mMutex);
    // Tickets start at 1 and only increase, so none is reused.
    const uint64_t ticket = mNextTicket++;
    mEntries.emplace(ticket, std::move(entry));
    return ticket;
}

void GevChannelRecord::Forget(uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(mMutex);
    auto found = mEntries.find(ticket);
    // An unknown or already forgotten ticket returns at once.
    if (found == mEntries.end())
        return;
    const std::shared_ptr<Entry> entry = found->second;
    // Erased first so that no new TellAll picks the entry up; the copy above keeps it alive while
    // the wait runs.
    mEntries.erase(found);
    mChanged.wait(lock, [&] { return entry->calls == 0; });
}

bool GevChannelRecord::Listened(uint32_t deviceIp)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return std::any_of(mEntries.begin(), mEntries.end(), [&](const auto &entry) {
        const uint32_t listened = entry.second->destination.deviceIp;
        // A listener with device 0 counts as listening to every device.
        return listened == deviceIp || listened == 0;
    });
}

void GevChannelRecord::Record(const Naming &naming, bool ipKnown, bool portKnown)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // operator[] creates an empty Known on the first naming. A field is overwritten only when its
    // flag is set, so a write of SCP alone keeps the address recorded earlier.
    Known &known = mNamings[ChannelKey(naming.deviceIp, naming.channel)];
    if (ipKnown) {
        known.ipKnown = true;
        known.ip = naming.ip;
    }
    if (portKnown) {
        known.portKnown = true;
        known.port = naming.port;
        known.transport = naming.transport;
    }
    // Orders start at 1, so in AskNamedTo an order of 0 means no match.
    known.order = mNextOrder++;
}

void GevChannelRecord::Written(GvcpClient &client, uint32_t address, const uint8_t *data, size_t bytes)
{
    using namespace ky::gev;
    // Computed in 64 bits so the end cannot wrap: address 0xFFFFFFFC with 8 bytes gives
    // 0x100000004. The range is then clipped to the channels' register area.
    const uint64_t begin = address, end = uint64_t(address) + bytes;
    const uint64_t first = std::max<uint64_t>(begin, SCP0_OFFSET);
    const uint64_t last = std::min<uint64_t>(end, StreamChannelOffset(SCP0_OFFSET, SC_MAX_CHANNELS));
    if (first >= last)
        return;
    // Only a register that lies whole inside the write has its value taken from data.
    const auto covers = [&](uint64_t reg) { return reg >= begin && reg + 4 <= end; };
    const bool listened = Listened(client.DeviceIP());
    // Walks every channel whose stride the clipped range reaches: a write from SCP0_OFFSET of
    // SC_STRIDE + 4 bytes reaches channels 0 and 1.
    for (uint64_t channel = (first - SCP0_OFFSET) / SC_STRIDE;
         channel <= (last - 1 - SCP0_OFFSET) / SC_STRIDE; ++channel) {
        const auto c = static_cast<uint32_t>(channel);
        const uint64_t scp = StreamChannelOffset(SCP0_OFFSET, c), scda = StreamChannelOffset(SCDA0_OFFSET, c);
        const bool partly = [&] {
            // Touching even one byte of SCP or SCDA counts. A channel whose other registers alone
            // were written is skipped.
            const auto touches = [&](uint64_t reg) { return reg < end && reg + 4 > begin; };
            return touches(scp) || touches(scda);
        }();
        if (!partly)
            continue;
        Naming naming{client.DeviceIP(), static_cast<uint16_t>(c)};
        if (covers(scda))
            naming.ip = ky::base::LoadBig32(data + (scda - begin));
        if (covers(scp)) {
            const uint32_t value = ky::base::LoadBig32(data + (scp - begin));
            naming.port = static_cast<uint16_t>(value & SCP_HOST_PORT_MASK);
            naming.transport = TransportOf(value);
        }
        // Called even when neither register is whole inside the write: the naming's order is still
        // advanced.
        Record(naming, covers(scda), covers(scp));
        // Passing no naming makes Name read SCDA and SCP back through this client, so listeners
        // hear the device's values rather than a partial write.
        if (listened)
            Name(
                client.DeviceIP(), static_cast<uint16_t>(c),
                [&](uint32_t reg, uint32_t &value) { return client.ReadRegister(reg, value); }, nullptr);
    }
}

void GevChannelRecord::Named(GvcpClient &client, uint16_t channel, uint32_t ip, uint16_t port,
                             Transport transport)
{
    // The values as named are taken as known, and Name reads only the SCSP register.
    const Naming named{client.DeviceIP(), channel, ip, port, transport};
    Record(named, true, true);
    if (!Listened(client.DeviceIP()))
        return;
    Name(
        client.DeviceIP(), channel,
        [&](uint32_t reg, uint32_t &value) { return client.ReadRegister(reg, value); }, &named);
}

GevChannelRecord::Asked GevChannelRecord::Ask(uint32_t deviceIp, uint16_t channel, bool orReader)
{
    // AskLocked expects mNameMutex held; its reads go through Use, which takes mMutex after it.
    std::lock_guard<std::mutex> naming(mNameMutex);
    return AskLocked(deviceIp, channel, orReader);
}

void GevChannelRecord::AskListeners(uint32_t deviceIp)
{
    std::lock_guard<std::mutex> naming(mNameMutex);
    // A set, so several listeners of one channel cause one read. Listeners with device 0 are not
    // gathered here.
    std::set<uint16_t> channels;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mControllers.count(deviceIp) != 0)
            return;  // its controller names the destinations
        for (const auto &entry : mEntries)
            if (entry.second->destination.deviceIp == deviceIp)
                channels.insert(entry.second->destination.channel);
    }
    // Read after mMutex is released, because Use takes it again.
    for (const uint16_t channel : channels)
        (void)AskLocked(deviceIp, channel, true);
}

bool GevChannelRecord::AskNamedTo(uint32_t ip, uint16_t port)
{
    std::lock_guard<std::mutex> naming(mNameMutex);
    ChannelKey latest{};
    uint64_t order = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto &named : mNamings) {
            const Known &k = named.second;
            // Unicast to any address of this host, or to the group itself.
            const bool address = !k.ipKnown || k.ip == ip || (ip == 0 && !IsMulticast(k.ip));
            if (k.portKnown && k.port == port && k.transport == Transport::Udp && address &&
                k.order > order) {
                latest = named.first;
                order = k.order;
            }
        }
    }
    // Only a controller is asked here (orReader false).
    return order != 0 && AskLocked(latest.first, latest.second, false) != Asked::Unanswered;
}

GevChannelRecord::Asked GevChannelRecord::AskLocked(uint32_t deviceIp, uint16_t channel, bool orReader)
{
    using namespace ky::gev;
    // Use sets this on each read, so it reflects the link that served the last read.
    bool byController = true;
    auto read = [&](uint32_t reg, uint32_t &value) {
        return Use(
            deviceIp, [&](GvcpClient &client) { return client.ReadRegister(reg, value); }, orReader,
            &byController);
    };
    uint32_t ip = 0, port = 0;
    // SCDA and SCP first: a destination that is not this stream's is left to a later naming.
    if (read(StreamChannelOffset(SCDA0_OFFSET, channel), ip).IsFailure() ||
        read(StreamChannelOffset(SCP0_OFFSET, channel), port).IsFailure())
        return Asked::Unanswered;
    Naming named{deviceIp, channel, ip, static_cast<uint16_t>(port & SCP_HOST_PORT_MASK), TransportOf(port)};
    named.controlled = byController;
    // What a reader saw is no controller's word: the record keeps what this process's controllers named.
    if (byController)
        Record(named, true, true);
    // A reader's result is still told even though it is not recorded.
    Tell(named, read);
    return byController ? Asked::ByController : Asked::ByReader;
}

void GevChannelRecord::Name(uint32_t deviceIp, uint16_t channel, const ReadRegister &read,
                            const Naming *named)
{
    using namespace ky::gev;
    std::lock_guard<std::mutex> naming(mNameMutex);
    Naming destination{deviceIp, channel};
    uint32_t ip = 0, port = 0;
    if (named != nullptr) {
        // Named has already recorded this naming, so it is not recorded again here.
        destination = *named;
    } else if (read(StreamChannelOffset(SCDA0_OFFSET, channel), ip).IsOK() &&
               read(StreamChannelOffset(SCP0_OFFSET, channel), port).IsOK()) {
        destination.ip = ip;
        destination.port = static_cast<uint16_t>(port & SCP_HOST_PORT_MASK);
        destination.transport = TransportOf(port);
        Record(destination, true, true);
    } else {
        // The destination cannot be read back: the channel's streams learn their port rather
        // than wait for a naming that may not come.
        TellAll(destination);
        return;
    }
    Tell(destination, read);
}

void GevChannelRecord::Tell(Naming named, const ReadRegister &read)
{
    using namespace ky::gev;
    // A reader's port-0 naming still goes on, so the channel's streams hear it as elsewhere.
    if (named.port != 0) {
        uint32_t source = 0;
        // A device without the register answers an error: it does not say.
        if (read(StreamChannelOffset(SCSP0_OFFSET, named.channel), source).IsFailure())
            source = 0;
        named.sourcePort = static_cast<uint16_t>(source & SCSP_SOURCE_PORT_MASK);
    } else if (named.controlled) {
        return;  // the channel is closed: it names no destination
    }
    TellAll(named);
}

// A controller's naming with port 0: every stream of the device's channel. A reader's: each
// stream of the channel, the naming where it names the stream's destination, else `elsewhere`.
void GevChannelRecord::TellAll(const Naming &named)
{
    std::vector<std::pair<std::shared_ptr<Entry>, bool>> told;  // the entry, told elsewhere
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto &e : mEntries) {
            const Destination &d = e.second->destination;
            // Example: a listener of device D, channel 0, ip 0, port 5000 over UDP, and a reader
            // reporting port 6000 on that channel. Then names and destination are false and
            // elsewhere is true, so the listener is told the copy marked elsewhere.
            const bool channel = d.deviceIp == named.deviceIp && d.channel == named.channel;
            // A listener of any device is told only namings with a port. A listener of one device
            // is told only that device's channel.
            const bool device = d.deviceIp == 0 ? named.port != 0 : channel;
            const bool names = named.port != 0 && d.port == named.port && d.transport == named.transport &&
                               (d.ip == 0 || d.ip == named.ip);
            const bool destination = names || (named.port == 0 && named.controlled);
            const bool elsewhere = !destination && !named.controlled && channel;
            if ((device && destination) || elsewhere) {
                // Counted under mMutex so that Forget waits for this call.
                ++e.second->calls;
                told.emplace_back(e.second, elsewhere);
            }
        }
    }
    Naming other = named;
    // The elsewhere copy carries no source port: the device sends to none of this stream's.
    other.sourcePort = 0;
    other.elsewhere = true;
    for (const auto &entry : told) {
        // The listener runs without mMutex held; the lock is taken again only to take back the
        // count.
        ky::base::Guarded(DeviceLog(), "GevChannelRecord::TellAll",
                          [&] { entry.first->listener(entry.second ? other : named); });
        std::lock_guard<std::mutex> lock(mMutex);
        --entry.first->calls;
    }
    // Wakes waiters only when some listener was called.
    if (!told.empty())
        mChanged.notify_all();
}

// ---- TCP stream connections

GevChannelRecord::TcpListing::TcpListing(uint32_t deviceIp, uint32_t localIp, uint16_t localPort,
                                         uint32_t token)
    : mKey(deviceIp, localIp, localPort), mToken(token), mListed(true)
{
    GevChannelRecord &record = Instance();
    std::lock_guard<std::mutex> lock(record.mMutex);
    // Listed at once. mListed was set true above, so the destructor removes the entry.
    record.mTcpListed.emplace(mKey, mToken);
}

GevChannelRecord::TcpListing::~TcpListing() { Leave(); }

GevChannelRecord::TcpListing::TcpListing(TcpListing &&other) noexcept
    : mKey(other.mKey), mToken(other.mToken), mListed(std::exchange(other.mListed, false))
{ }

GevChannelRecord::TcpListing &GevChannelRecord::TcpListing::operator=(TcpListing &&other) noexcept
{
    if (this != &other) {
        // This object leaves its own listing before taking over the other's.
        Leave();
        mKey = other.mKey;
        mToken = other.mToken;
        mListed = std::exchange(other.mListed, false);
    }
    return *this;
}

void GevChannelRecord::TcpListing::Leave()
{
    // Guards against removing twice, and makes a default-constructed listing a no-op.
    if (!mListed)
        return;
    mListed = false;
    GevChannelRecord &record = Instance();
    std::lock_guard<std::mutex> lock(record.mMutex);
    const auto listed = record.mTcpListed.equal_range(mKey);
    for (auto it = listed.first; it != listed.second; ++it) {
        // Only this object's token is removed; another connection on the same key keeps its own
        // entry.
        if (it->second == mToken) {
            record.mTcpListed.erase(it);
            break;
        }
    }
}

uint32_t GevChannelRecord::TcpClaim(uint32_t deviceIp, uint32_t localIp, uint16_t localPort) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Two listings of one local end: the later connection (the earlier one has ended).
    const auto listed = mTcpListed.equal_range(std::make_tuple(deviceIp, localIp, localPort));
    // A multimap inserts an equal key after the existing ones, so the last element of the range is
    // the latest listing.
    return listed.first == listed.second ? 0 : std::prev(listed.second)->second;
}

}  // namespace device
}  // namespace ky
