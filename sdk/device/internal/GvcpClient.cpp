#include "GvcpClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "GevChannelRecord.h"
#include "ky/WaitSlices.h"
#include "GvcpStatus.h"
#include "GvcpTrafficLog.h"
#include "HostAdapters.h"
#include "gev/Gvcp.h"

namespace ky {
namespace device {

namespace {
using Clock = std::chrono::steady_clock;
// An acknowledge is accepted only when its payload parses as the expected message.
using AckCheck = std::function<bool(const uint8_t *data, size_t length)>;

KyResult NotOpen() { return KyResult(KY_NOT_CONNECTED, "the control link to the device is not open"); }

// Where the system gives no wake descriptor, a command in flight looks this often whether the
// link's calls were ended.
constexpr uint32_t kEndLookMs = 20;

// Gives the link's turn back at the end of the scope (after a granted take).
class TurnHeld
{
public:
    explicit TurnHeld(LinkTurns &turns) : mTurns(turns) { }
    ~TurnHeld() { mTurns.Give(); }
    TurnHeld(const TurnHeld &) = delete;
    TurnHeld &operator=(const TurnHeld &) = delete;

private:
    LinkTurns &mTurns;
};

template <class Ack>
AckCheck ParseInto(Ack &ack, std::function<bool(const Ack &)> matches)
{
    return [&ack, matches](const uint8_t *data, size_t length) {
        return gev::Parse(data, length, ack) == gev::CodecError::Ok && matches(ack);
    };
}
}  // namespace

GvcpClient::GvcpClient() = default;
GvcpClient::~GvcpClient() { Close(); }

KyResult GvcpClient::Open(uint32_t deviceIp, const Settings &settings)
{
    const KyResult turn = mTurns.Take();
    if (turn.IsFailure())
        return turn;
    const TurnHeld held(mTurns);
    std::lock_guard<std::mutex> lock(mMutex);
    if (OpenLocked())
        return KyResult(KY_STATE_ERROR, "the control link is already open");
    if (settings.tcp) {
        const auto wait = settings.answerTimeout * std::max<uint32_t>(settings.attempts, 1);
        KyResult connected = mTcp.Connect(deviceIp, settings.port, static_cast<int>(wait.count()));
        if (connected.IsFailure())
            return KyResult(connected.GetCode(), connected.GetOSCode(),
                            KyString("no TCP connection to the device at ") + KyString(FormatIPv4(deviceIp)) +
                                KyString(" (is its TCP transport on?): ") + connected.GetDescription());
        mTcpOpen = true;
        mLocalIp = mTcp.LocalIp();
        mDeviceIp = deviceIp;
        mSettings = settings;
        return KyResult();
    }
    KyResult opened = mSocket.Open(gev::UdpSocket::ANY_IP, 0);
    if (opened.IsFailure())
        return KyResult(KY_NETWORK_ERROR, opened.GetOSCode(), "cannot open a UDP socket");
    // Connected: the kernel picks the route now, and only the device's datagrams come in.
    uint32_t localIp = 0;
    KyResult connected = mSocket.Connect(deviceIp, settings.port, localIp);
    if (connected.GetCode() == KY_NOT_CONNECTED) {
        mSocket.Close();
        return KyResult(KY_NETWORK_ERROR, connected.GetOSCode(),
                        KyString("no route to the device at ") + KyString(FormatIPv4(deviceIp)));
    }
    mLocalIp = localIp;
    mDeviceIp = deviceIp;
    mSettings = settings;
    return KyResult();
}

GvcpClient::Settings GvcpClient::GetSettings()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSettings;
}

void GvcpClient::SetSettings(const Settings &settings)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const uint16_t port = mSettings.port;
    const bool tcp = mSettings.tcp;
    mSettings = settings;
    if (OpenLocked()) {
        mSettings.port = port;
        mSettings.tcp = tcp;
    }
}

void GvcpClient::WithdrawControl()
{
    // Control is withdrawn without the state lock or a turn: Withdraw waits for a resend being
    // sent from the socket and for a stream's register access, which takes a turn.
    uint32_t routeIp = 0;
    bool offered = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        offered = mControlOffered;
        routeIp = mDeviceIp;
        mControlOffered = false;
        mClosing = true;
    }
    if (offered)
        GevChannelRecord::Instance().Withdraw(routeIp, this);
    std::lock_guard<std::mutex> lock(mMutex);
    mClosing = false;
}

void GvcpClient::Close()
{
    EndOtherCalls(KyResult(KY_NOT_CONNECTED, "the control link to the device is closed"));
    WithdrawControl();
    // Spared: the turn comes as soon as a call in flight has woken and ended. Only a Close on
    // another thread meanwhile takes it away, and that one closes.
    if (mTurns.Take().IsFailure())
        return;
    const TurnHeld held(mTurns);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSocket.Close();
        mTcp.Close();
        mTcpOpen = false;
        mDeviceIp = 0;
        mLocalIp = 0;
    }
    mTurns.Reset();  // the next Open serves every thread again
}

void GvcpClient::EndCalls(const KyResult &cause) { mTurns.End(cause, LinkTurns::Spare::CallerUnlessTaken); }

void GvcpClient::EndOtherCalls(const KyResult &cause) { mTurns.End(cause, LinkTurns::Spare::Caller); }

KyResult GvcpClient::TakeTurn()
{
    const KyResult taken = mTurns.Take();
    if (taken.IsFailure())
        return taken;
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        open = OpenLocked();
    }
    if (open)
        return KyResult();
    mTurns.Give();
    return NotOpen();
}

bool GvcpClient::IsOpen()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return OpenLocked();
}

uint16_t GvcpClient::NextRequestId()
{
    // Commands take ids under the lock, resend requests without it: the atomic sequence keeps
    // them apart, and a resend never borrows the id of the command in flight, which the device
    // would take for a repeat of that command.
    for (;;) {
        const uint16_t id = static_cast<uint16_t>(mLastRequestId.fetch_add(1) + 1);
        if (id != 0 && id != mInFlightId.load())  // 0 is not a valid request id
            return id;
    }
}

namespace {
// The request id of the command in flight, for as long as it is in flight.
class InFlight
{
public:
    InFlight(std::atomic<uint16_t> &slot, uint16_t id) : mSlot(slot) { mSlot = id; }
    ~InFlight() { mSlot = 0; }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

private:
    std::atomic<uint16_t> &mSlot;
};
}  // namespace

// What SendAndWait needs of the client.
struct WaitContext
{
    const GvcpClient::Settings settings;
    uint32_t deviceIp;
    LinkTurns &turns;  // a command ends at once when the link's calls are ended
    std::atomic<uint64_t> &pendingAcks;
    std::atomic<uint64_t> &pendingCeilings;
    std::atomic<uint64_t> &busyAnswers;
    std::atomic<Clock::rep> &lastAnswer;
    // Takes a new request id for the command in flight (after a BUSY answer).
    std::function<uint16_t()> renumber;
};

namespace {
// A device that answers BUSY did not take the command: it is sent again after a pause that
// starts short (the device is usually busy with one short command) and grows, so that a device
// busy for long is not flooded.
constexpr std::chrono::milliseconds kFirstBusyPause{1};
constexpr std::chrono::milliseconds kLongestBusyPause{50};
}  // namespace

// The time-out of a command that got no answer, or that the device kept pending up to the
// command's ceiling.
static KyResult NoAnswer(const WaitContext &context, gev::Command command, uint32_t address,
                         uint32_t attempts, bool pastCeiling, std::chrono::milliseconds ceiling)
{
    char text[192];
    if (pastCeiling) {
        ++context.pendingCeilings;
        std::snprintf(
            text, sizeof text,
            "The device at %s kept %s at 0x%08X pending beyond the longest wait of a command (%lld ms).",
            FormatIPv4(context.deviceIp).c_str(), gev::CommandName(command), address,
            static_cast<long long>(ceiling.count()));
        return KyResult(KY_TIMEOUT, text);
    }
    std::snprintf(text, sizeof text, "No answer from the device at %s to %s at 0x%08X (%u attempts).",
                  FormatIPv4(context.deviceIp).c_str(), gev::CommandName(command), address, attempts);
    return KyResult(KY_TIMEOUT, text);
}

// One command's exchange with the device: sends the packet and waits for its acknowledge. Type
// and id must match, an error status ends the wait with that status, PENDING_ACK moves the
// deadline (up to the command's ceiling), anything else is ignored. The same request id is used
// for every attempt so that the device can recognise a repeat. A BUSY answer sends the command
// again under a new request id (it was not taken, so it is no repeat) for as long as the
// command's time-out, attempts x answer timeout from the first send, allows; then it fails with
// KY_BUSY.
template <class Socket>
class Exchange
{
public:
    Exchange(Socket &socket, gev::Packet packet, uint16_t requestId, gev::Command command,
             gev::Command expected, uint32_t address, const WaitContext &context, const AckCheck &accept)
        : mSocket(socket),
          mPacket(std::move(packet)),
          mRequestId(requestId),
          mCommand(command),
          mExpected(expected),
          mAddress(address),
          mContext(context),
          mAccept(accept),
          mAttempts(std::max<uint32_t>(context.settings.attempts, 1)),
          mCeiling(std::max(context.settings.pendingCeiling, context.settings.answerTimeout * mAttempts)),
          mEnd(mStart + mCeiling),
          mBusyEnd(mStart + context.settings.answerTimeout * mAttempts)
    { }

    KyResult Run()
    {
        for (uint32_t attempt = 0; attempt < mAttempts && !PastCeiling();) {
            KyResult result;
            if (mContext.turns.Ended(result))
                return result;  // nothing more is sent
            result = Send();
            if (result.IsFailure())
                return result;
            switch (Await(result)) {
            case Outcome::Ended:
                return result;
            case Outcome::Busy:
                if (!Renumber())
                    return ResultForStatus(gev::Status::BUSY, mCommand, mAddress);
                break;  // sent again without counting an attempt
            case Outcome::Unanswered:
                // A device that said the command is pending heard this send: only sends without
                // any answer use up the attempts, and the ceiling bounds the rest.
                if (!mHeardPending)
                    ++attempt;
                break;
            }
        }
        return NoAnswer(mContext, mCommand, mAddress, mAttempts, PastCeiling(), mCeiling);
    }

private:
    enum class Outcome {
        Ended,       // an answer, or a failure, ends the command: the result says which
        Busy,        // the device did not take it
        Unanswered,  // the attempt's deadline passed
    };

    bool PastCeiling() const { return mPending && Clock::now() >= mEnd; }

    KyResult Send()
    {
        DumpGvcp("GvcpClient sent", mPacket.data(), mPacket.size());
        if (mSocket.Send(mPacket.data(), mPacket.size()) < 0 && errno != ECONNREFUSED)
            return KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(errno), "cannot send to the device");
        mDeadline = Clock::now() + mContext.settings.answerTimeout;
        mHeardPending = false;
        if (mPending)
            mDeadline = std::min(mDeadline, mEnd);
        return KyResult();
    }

    // Takes the device's datagrams until one ends the attempt or its deadline passes. Ends only
    // once the deadline has passed (not up to a millisecond before it), so that a wait that ran
    // to the ceiling is reported as the ceiling.
    Outcome Await(KyResult &result)
    {
        for (Clock::duration remaining; (remaining = mDeadline - Clock::now()) > Clock::duration::zero();) {
            // The link's calls were ended (it is lost or being closed): the wake ended the wait.
            if (mContext.turns.Ended(result))
                return Outcome::Ended;
            // In slices where the host may interrupt the wait (ky/WaitSlices.h); a late answer
            // to an interrupted or ended command is ignored as any stale one.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(remaining);
            const int wake = mContext.turns.WakeFd();
            uint32_t slice = ky::base::WaitSlices::Slice(static_cast<uint32_t>(left.count()), 0);
            if (wake < 0)
                slice = std::min(slice, kEndLookMs);
            const int ready = mSocket.WaitReadable(static_cast<int>(slice), wake);
            if (ready < 0) {
                result =
                    KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(errno), "waiting for the device failed");
                return Outcome::Ended;
            }
            if (ready == 0) {
                if (!ky::base::WaitSlices::Interrupted())
                    continue;
                result = KyResult(KY_ABORTED, KyString("the wait was interrupted"));
                return Outcome::Ended;
            }
            const ssize_t received = mSocket.Receive(mBuffer, sizeof mBuffer);
            if (received < 0 && errno == ECONNRESET) {  // a TCP link that is gone
                result = KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(ECONNRESET),
                                  "the TCP connection to the device is lost");
                return Outcome::Ended;
            }
            if (received <= 0)
                continue;  // includes ECONNREFUSED: nothing listens at the device's port (yet)
            DumpGvcp("GvcpClient received", mBuffer, static_cast<size_t>(received));
            if (const std::optional<Outcome> outcome = Judge(static_cast<size_t>(received), result))
                return *outcome;
        }
        return Outcome::Unanswered;
    }

    // What one datagram means for the command: nothing (a stray, a stale or foreign answer, or
    // PENDING_ACK, which moves the deadline), or the end of the attempt.
    std::optional<Outcome> Judge(size_t length, KyResult &result)
    {
        gev::AckHeader header;
        if (gev::ParseAckHeader(mBuffer, length, header) != gev::CodecError::Ok || header.ackId != mRequestId)
            return std::nullopt;
        mContext.lastAnswer = Clock::now().time_since_epoch().count();
        if (header.acknowledge == gev::Command::PENDING_ACK) {
            gev::PendingAck ack;
            if (gev::Parse(mBuffer, length, ack) == gev::CodecError::Ok) {
                ++mContext.pendingAcks;
                mPending = true;
                mHeardPending = true;
                const std::chrono::milliseconds announced(ack.timeToCompletionMs);
                mDeadline =
                    std::min(mEnd, Clock::now() + std::max(mContext.settings.answerTimeout, announced));
            }
            return std::nullopt;
        }
        if (header.acknowledge != mExpected)
            return std::nullopt;
        if (header.status == gev::Status::BUSY && !mPending) {
            ++mContext.busyAnswers;
            return Outcome::Busy;
        }
        if (header.status != gev::Status::SUCCESS) {
            result = ResultForStatus(header.status, mCommand, mAddress);
            return Outcome::Ended;
        }
        if (!mAccept(mBuffer, length))
            return std::nullopt;
        result = KyResult();
        return Outcome::Ended;
    }

    // After a BUSY answer: a pause, then a new request id for the next send. false when the
    // command's time-out leaves no room for the pause.
    bool Renumber()
    {
        if (Clock::now() + mBusyPause >= mBusyEnd)
            return false;
        std::this_thread::sleep_for(mBusyPause);
        mBusyPause = std::min(mBusyPause * 2, kLongestBusyPause);
        mRequestId = mContext.renumber();
        gev::SetRequestId(mPacket, mRequestId);
        return true;
    }

    Socket &mSocket;
    gev::Packet mPacket;
    uint16_t mRequestId;
    const gev::Command mCommand;
    const gev::Command mExpected;
    const uint32_t mAddress;
    const WaitContext &mContext;
    const AckCheck &mAccept;
    const uint32_t mAttempts;
    const std::chrono::milliseconds mCeiling;  // the longest the command may take while pending
    const Clock::time_point mStart = Clock::now();
    const Clock::time_point mEnd;
    const Clock::time_point mBusyEnd;
    Clock::time_point mDeadline;  // of the attempt in flight
    bool mPending = false;        // the device answered PENDING_ACK: the ceiling applies
    bool mHeardPending = false;   // a PENDING_ACK came while the attempt in flight waited
    std::chrono::milliseconds mBusyPause = kFirstBusyPause;
    uint8_t mBuffer[2048];
};

template <class Socket>
static KyResult SendAndWait(Socket &socket, gev::Packet packet, uint16_t requestId, gev::Command command,
                            gev::Command expected, uint32_t address, const WaitContext &context,
                            const AckCheck &accept)
{
    return Exchange<Socket>(socket, std::move(packet), requestId, command, expected, address, context, accept)
        .Run();
}

WaitContext GvcpClient::MakeWaitContext()
{
    Settings settings;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        settings = mSettings;
    }
    return WaitContext{
        settings, mDeviceIp, mTurns, mPendingAcks, mPendingCeilings, mBusyAnswers, mLastAnswer, [this] {
            const uint16_t id = NextRequestId();
            mInFlightId = id;
            return id;
        }};
}

void GvcpClient::OfferControl(bool controls)
{
    uint32_t deviceIp = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!OpenLocked() || mControlOffered || mClosing)
            return;
        if (controls)
            GevChannelRecord::Instance().Offer(mDeviceIp, this);
        else
            GevChannelRecord::Instance().OfferReader(mDeviceIp, this);
        mControlOffered = true;
        deviceIp = mDeviceIp;
    }
    // The streams of the device that opened before this reader read their port through it now;
    // outside the state lock, which a register access takes.
    if (!controls)
        GevChannelRecord::Instance().AskListeners(deviceIp);
}

bool GvcpClient::SendPacketResend(uint16_t channel, uint64_t blockId, uint32_t firstPacketId,
                                  uint32_t lastPacketId)
{
    // The socket stays open while control is offered: Close withdraws it first.
    const gev::PacketResendCmd command =
        gev::MakePacketResend(NextRequestId(), channel, blockId, firstPacketId, lastPacketId);
    // Built in a buffer the calling receive thread keeps: it asks without allocating.
    thread_local gev::Packet packet;
    if (gev::Build(command, packet) != gev::CodecError::Ok)
        return false;
    DumpGvcp("GvcpClient sent", packet.data(), packet.size());
    if (mSocket.Send(packet.data(), packet.size(), true) != static_cast<ssize_t>(packet.size()))
        return false;
    ++mResendsSent;
    return true;
}

std::chrono::steady_clock::time_point GvcpClient::LastAnswer() const
{
    return Clock::time_point(Clock::duration(mLastAnswer.load()));
}

GvcpClient::Statistics GvcpClient::GetStatistics() const
{
    Statistics statistics;
    statistics.pendingAcks = mPendingAcks;
    statistics.pendingCeilings = mPendingCeilings;
    statistics.resendsSent = mResendsSent;
    statistics.busyAnswers = mBusyAnswers;
    return statistics;
}

KyResult GvcpClient::ReadRegister(uint32_t address, uint32_t &value)
{
    const KyResult turn = TakeTurn();
    if (turn.IsFailure())
        return turn;
    const TurnHeld held(mTurns);
    gev::ReadRegCmd command;
    command.header.requestId = NextRequestId();
    InFlight inFlight(mInFlightId, command.header.requestId);
    const WaitContext context = MakeWaitContext();
    command.addresses.push_back(address);
    gev::Packet packet;
    if (gev::Build(command, packet) != gev::CodecError::Ok)
        return KyResult(KY_INVALID_PARAMETER, "a register address must be a multiple of 4");
    gev::ReadRegAck ack;
    KyResult result = OnLink([&](auto &link) {
        return SendAndWait(
            link, packet, command.header.requestId, gev::Command::READREG_CMD, gev::Command::READREG_ACK,
            address, context,
            ParseInto<gev::ReadRegAck>(ack, [](const gev::ReadRegAck &a) { return a.values.size() == 1; }));
    });
    value = result.IsOK() ? ack.values[0] : 0;
    return result;
}

KyResult GvcpClient::WriteRegister(uint32_t address, uint32_t value, bool acknowledge)
{
    const KyResult turn = TakeTurn();
    if (turn.IsFailure())
        return turn;
    const TurnHeld held(mTurns);
    gev::WriteRegCmd command;
    command.header.flags = acknowledge ? gev::FLAG_ACK_REQUIRED : 0;
    command.header.requestId = NextRequestId();
    InFlight inFlight(mInFlightId, command.header.requestId);
    const WaitContext context = MakeWaitContext();
    command.writes.push_back({address, value});
    gev::Packet packet;
    if (gev::Build(command, packet) != gev::CodecError::Ok)
        return KyResult(KY_INVALID_PARAMETER, "a register address must be a multiple of 4");
    if (!acknowledge) {
        DumpGvcp("GvcpClient sent", packet.data(), packet.size());
        return OnLink([&](auto &link) {
            if (link.Send(packet.data(), packet.size()) < 0)
                return KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(errno), "cannot send to the device");
            return KyResult();
        });
    }
    gev::WriteRegAck ack;
    return OnLink([&](auto &link) {
        return SendAndWait(
            link, packet, command.header.requestId, gev::Command::WRITEREG_CMD, gev::Command::WRITEREG_ACK,
            address, context,
            ParseInto<gev::WriteRegAck>(ack, [](const gev::WriteRegAck &a) { return a.index == 1; }));
    });
}

KyResult GvcpClient::ReadMemoryBlock(uint32_t address, uint8_t *destination, size_t count)
{
    const KyResult turn = TakeTurn();
    if (turn.IsFailure())
        return turn;
    const TurnHeld held(mTurns);
    gev::ReadMemCmd command;
    command.header.requestId = NextRequestId();
    InFlight inFlight(mInFlightId, command.header.requestId);
    const WaitContext context = MakeWaitContext();
    command.address = address;
    command.count = static_cast<uint16_t>(count);
    gev::Packet packet;
    if (gev::Build(command, packet) != gev::CodecError::Ok)
        return KyResult(KY_INVALID_PARAMETER, "a memory block must be aligned to 4 bytes");
    gev::ReadMemAck ack;
    KyResult result = OnLink([&](auto &link) {
        return SendAndWait(link, packet, command.header.requestId, gev::Command::READMEM_CMD,
                           gev::Command::READMEM_ACK, address, context,
                           ParseInto<gev::ReadMemAck>(ack, [address, count](const gev::ReadMemAck &a) {
                               return a.address == address && a.data.size() == count;
                           }));
    });
    if (result.IsOK())
        std::memcpy(destination, ack.data.data(), count);
    return result;
}

KyResult GvcpClient::WriteMemoryBlock(uint32_t address, const uint8_t *source, size_t count)
{
    const KyResult turn = TakeTurn();
    if (turn.IsFailure())
        return turn;
    const TurnHeld held(mTurns);
    gev::WriteMemCmd command;
    command.header.requestId = NextRequestId();
    InFlight inFlight(mInFlightId, command.header.requestId);
    const WaitContext context = MakeWaitContext();
    command.address = address;
    command.data.assign(source, source + count);
    gev::Packet packet;
    if (gev::Build(command, packet) != gev::CodecError::Ok)
        return KyResult(KY_INVALID_PARAMETER, "a memory block must be aligned to 4 bytes");
    gev::WriteMemAck ack;
    return OnLink([&](auto &link) {
        return SendAndWait(link, packet, command.header.requestId, gev::Command::WRITEMEM_CMD,
                           gev::Command::WRITEMEM_ACK, address, context,
                           ParseInto<gev::WriteMemAck>(ack, [](const gev::WriteMemAck &) { return true; }));
    });
}

namespace {
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;
constexpr uint64_t kAlign = gev::MEMORY_ALIGNMENT;

bool SpanFits(uint32_t address, size_t count) { return uint64_t(address) + count <= kAddressSpace; }
uint64_t AlignDown(uint64_t value) { return value & ~(kAlign - 1); }
uint64_t AlignUp(uint64_t value) { return (value + kAlign - 1) & ~(kAlign - 1); }
KyResult OutsideAddressSpace()
{
    return KyResult(KY_INVALID_PARAMETER, "the memory range goes beyond the 32-bit address space");
}
}  // namespace

KyResult GvcpClient::ReadMemory(uint32_t address, uint8_t *destination, size_t count)
{
    if (count == 0)
        return KyResult();
    if (!SpanFits(address, count))
        return OutsideAddressSpace();
    const uint64_t begin = address, end = uint64_t(address) + count;
    uint8_t block[gev::READMEM_MAX_SIZE];
    for (uint64_t position = AlignDown(begin); position < AlignUp(end);) {
        const size_t size =
            static_cast<size_t>(std::min<uint64_t>(gev::READMEM_MAX_SIZE, AlignUp(end) - position));
        KyResult result = ReadMemoryBlock(static_cast<uint32_t>(position), block, size);
        if (!result.IsOK()) {
            std::memset(destination, 0, count);
            return result;
        }
        // Copy the part of the block that lies inside the requested range.
        const uint64_t from = std::max(position, begin), to = std::min(position + size, end);
        std::memcpy(destination + (from - begin), block + (from - position), static_cast<size_t>(to - from));
        position += size;
    }
    return KyResult();
}

KyResult GvcpClient::WriteMemory(uint32_t address, const uint8_t *source, size_t count)
{
    if (count == 0)
        return KyResult();
    if (!SpanFits(address, count))
        return OutsideAddressSpace();
    const uint64_t begin = address, end = uint64_t(address) + count;
    uint8_t block[gev::WRITEMEM_MAX_SIZE];
    for (uint64_t position = AlignDown(begin); position < AlignUp(end);) {
        const size_t size =
            static_cast<size_t>(std::min<uint64_t>(gev::WRITEMEM_MAX_SIZE, AlignUp(end) - position));
        const uint64_t from = std::max(position, begin), to = std::min(position + size, end);
        if (from != position || to != position + size) {
            // An unaligned edge: keep the device's bytes around the ones we change.
            KyResult result = ReadMemoryBlock(static_cast<uint32_t>(position), block, size);
            if (!result.IsOK())
                return result;
        }
        std::memcpy(block + (from - position), source + (from - begin), static_cast<size_t>(to - from));
        KyResult result = WriteMemoryBlock(static_cast<uint32_t>(position), block, size);
        if (!result.IsOK())
            return result;
        position += size;
    }
    return KyResult();
}

}  // namespace device
}  // namespace ky
