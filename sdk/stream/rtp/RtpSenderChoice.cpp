#include "rtp/RtpSenderChoice.h"

#include <algorithm>
#include <utility>

#include "rtp/RtpAssembler.h"

namespace ky::stream {

struct RtpSenderChoice::Candidate
{
    Key key;
    std::uint16_t lastSequence = 0;
    bool followed = false;  // a packet of it followed the one before in sequence
    Clock::time_point lastSeen;
    // The packets of its open frame, kept (headers, and their payloads one after the other in
    // heldBytes) till they bring HeldBytesLimit() bytes: then they go to the trial's assembler.
    std::vector<RtpPacket> held;
    std::vector<std::uint8_t> heldBytes;
    bool assembling = false;           // the open frame goes to the trial's assembler
    std::uint32_t frameTimestamp = 0;  // of the frame being put together
    std::unique_ptr<RtpAssembler> trial;
    std::uint64_t pending = 0;  // packets taken in since its last frame, not counted yet
};

RtpSenderChoice::RtpSenderChoice(const RtpSenderRule &rule, const RtpPayloadConfig &payload)
    : mRule(rule), mPayload(payload)
{ }

RtpSenderChoice::~RtpSenderChoice() = default;

RtpSenderChoice::Counts RtpSenderChoice::TakeCounts() { return std::exchange(mCounts, Counts()); }

bool RtpSenderChoice::Same(const Key &a, const Key &b) const
{
    if (a.ssrc != b.ssrc)
        return false;
    if (!mRule.bySource)
        return true;
    return a.source.known == b.source.known && a.source.ip == b.source.ip && a.source.port == b.source.port;
}

bool RtpSenderChoice::Preferred(const Key &key) const
{
    return mRule.preferIp != 0 && key.source.known && key.source.ip == mRule.preferIp;
}

bool RtpSenderChoice::MayTakeOver(const Key &key) const
{
    if (!mHeard)
        return true;
    // The origin of the session the stream was opened on is its sender whenever it sends, whoever
    // was heard first or during its pause: the program chose that session before anything was
    // heard. Between sources both at it or both elsewhere, the heard one gives way only once its
    // frames keep failing.
    const bool atOrigin = Preferred(key);
    if (atOrigin != Preferred(mKey))
        return atOrigin;
    return mFailed >= FAILING_FRAMES;
}

bool RtpSenderChoice::Expects(const RtpPacket &packet) const
{
    return mPayload.kind != RtpPayloadKind::Undefined &&
           (mPayload.payloadType < 0 || mPayload.payloadType == packet.payloadType);
}

void RtpSenderChoice::Take(const RtpPacket &packet, const RtpPacketSource &source, Clock::time_point now,
                           std::vector<RtpFrame> &ended)
{
    if ((mRule.pinSsrc && packet.ssrc != mRule.ssrc) ||
        (mRule.ip != 0 && (!source.known || source.ip != mRule.ip)) ||
        (mRule.port != 0 && source.port != mRule.port)) {
        ++mCounts.foreign;
        return;
    }
    if (mHeard && now - mLastHeard >= SILENCE_MS) {
        mHeard = false;
        mAssembler.reset();
    }
    const Key key{packet.ssrc, source};
    const bool expected = Expects(packet);
    if (mHeard && Same(key, mKey)) {
        if (!expected)
            ++mCounts.ignored;
        else
            PushHeard(packet, now, ended);
        return;
    }
    if (!expected) {
        ++(mHeard ? mCounts.foreign : mCounts.ignored);
        return;
    }
    if (!mRule.FirstPacketNames()) {
        Try(packet, key, now, ended);
        return;
    }
    if (mHeard) {
        ++mCounts.foreign;
        return;
    }
    mHeard = true;
    mKey = key;
    mAssembler = std::make_unique<RtpAssembler>(mPayload);
    mFailed = 0;
    PushHeard(packet, now, ended);
}

void RtpSenderChoice::PushHeard(const RtpPacket &packet, Clock::time_point now, std::vector<RtpFrame> &ended)
{
    mAssembler->Push(packet);
    mLastHeard = now;
    RtpFrame frame;
    while (mAssembler->TakeFrame(frame)) {
        mFailed = frame.complete ? 0 : mFailed + 1;
        ended.push_back(std::move(frame));
    }
}

void RtpSenderChoice::Try(const RtpPacket &packet, const Key &key, Clock::time_point now,
                          std::vector<RtpFrame> &ended)
{
    const bool followsRecent = FollowsRecent(key, packet.sequence);
    auto found = std::find_if(mCandidates.begin(), mCandidates.end(),
                              [&](const Candidate &c) { return Same(c.key, key); });
    Candidate *admitted = found != mCandidates.end() ? &*found : Admit(key, followsRecent);
    if (admitted == nullptr) {
        ++mCounts.foreign;
        return;
    }
    Candidate &candidate = *admitted;
    const bool inSequence = found != mCandidates.end()
                                ? packet.sequence == static_cast<std::uint16_t>(candidate.lastSequence + 1)
                                : followsRecent;
    candidate.followed = candidate.followed || inSequence;
    candidate.lastSequence = packet.sequence;
    candidate.lastSeen = now;
    if (candidate.assembling && (!inSequence || packet.timestamp != candidate.frameTimestamp)) {
        // The frame put together ended without its marker: it is judged as it is.
        candidate.trial->Flush();
        if (Judge(candidate, now, ended)) {
            PushHeard(packet, now, ended);
            return;
        }
    }
    if (candidate.assembling) {
        candidate.trial->Push(packet);
        ++candidate.pending;
        Judge(candidate, now, ended);
        return;
    }
    // A frame whose packets do not follow each other, or that ends before it brought the held
    // bytes, cannot be whole: its packets are let go without ever costing a frame's memory.
    const bool continues =
        inSequence && !candidate.held.empty() && candidate.held.back().timestamp == packet.timestamp;
    if (!continues)
        Release(candidate);
    candidate.held.push_back(packet);
    candidate.held.back().payload = nullptr;
    candidate.heldBytes.insert(candidate.heldBytes.end(), packet.payload,
                               packet.payload + packet.payloadSize);
    ++candidate.pending;
    // From its second packet in sequence on: a stranger that changes its SSRC every packet
    // starts no trial.
    if (!inSequence || candidate.heldBytes.size() < HeldBytesLimit()) {
        if (packet.marker)
            Release(candidate);
        return;
    }
    if (!candidate.trial)
        StartTrial(candidate);
    candidate.assembling = true;
    candidate.frameTimestamp = packet.timestamp;
    std::size_t at = 0;
    for (RtpPacket held : candidate.held) {
        held.payload = candidate.heldBytes.data() + at;
        at += held.payloadSize;
        candidate.trial->Push(held);
    }
    std::vector<RtpPacket>().swap(candidate.held);
    std::vector<std::uint8_t>().swap(candidate.heldBytes);
    Judge(candidate, now, ended);
}

bool RtpSenderChoice::Judge(Candidate &candidate, Clock::time_point now, std::vector<RtpFrame> &ended)
{
    const bool mayTakeOver = MayTakeOver(candidate.key);
    bool takesOver = false;
    bool dropped = false;
    RtpFrame frame;
    while (candidate.trial->TakeFrame(frame)) {
        if (takesOver || (mayTakeOver && frame.complete)) {
            takesOver = true;
            ended.push_back(std::move(frame));
        } else {
            dropped = true;
        }
    }
    if (takesOver) {
        mHeard = true;
        mKey = candidate.key;
        mAssembler = std::move(candidate.trial);
        mLastHeard = now;
        mFailed = 0;
        mCandidates.erase(mCandidates.begin() + (&candidate - mCandidates.data()));
        return true;
    }
    if (dropped || !candidate.trial->HasOpenFrame()) {
        // Its frame ended: the next one is held again.
        candidate.assembling = false;
        mCounts.foreign += candidate.pending;
        candidate.pending = 0;
    }
    return false;
}

std::size_t RtpSenderChoice::HeldBytesLimit() const
{
    // An H.264 access unit's size is not known before it ends: its packets are put together
    // as they come, which costs what they carry.
    if (mPayload.kind != RtpPayloadKind::RawVideo)
        return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(mPayload.wire.FrameSize(), MAX_HELD_BYTES));
}

void RtpSenderChoice::Release(Candidate &candidate)
{
    mCounts.foreign += candidate.pending;
    candidate.pending = 0;
    candidate.held.clear();
    candidate.heldBytes.clear();
}

bool RtpSenderChoice::FollowsRecent(const Key &key, std::uint16_t sequence)
{
    if (mRecent.empty())
        mRecent.resize(RECENT_SLOTS);
    std::uint64_t hash = key.ssrc;
    if (mRule.bySource)
        hash ^= (std::uint64_t{key.source.ip} << 16 | key.source.port) * 0x9E3779B97F4A7C15ull;
    hash *= 0xBF58476D1CE4E5B9ull;
    Recent &slot = mRecent[(hash >> 32) % RECENT_SLOTS];
    const bool follows =
        slot.used && Same(slot.key, key) && sequence == static_cast<std::uint16_t>(slot.sequence + 1);
    slot.key = key;
    slot.sequence = sequence;
    slot.used = true;
    return follows;
}

RtpSenderChoice::Candidate *RtpSenderChoice::Admit(const Key &key, bool follows)
{
    if (mCandidates.size() < MAX_SOURCES) {
        mCandidates.emplace_back();
        mCandidates.back().key = key;
        return &mCandidates.back();
    }
    // The one seen longest ago makes room: first of those that never followed in sequence (junk
    // of an SSRC per packet), then, for a source that follows, of those not on trial, then of all
    // (never while MAX_TRIALS < MAX_SOURCES); the preferred source last of its rank.
    auto rank = [this](const Candidate &c) {
        return (c.trial ? 4 : c.followed ? 2 : 0) + (Preferred(c.key) ? 1 : 0);
    };
    auto older = [&](const Candidate &a, const Candidate &b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a.lastSeen < b.lastSeen;
    };
    Candidate &victim = *std::min_element(mCandidates.begin(), mCandidates.end(), older);
    if (rank(victim) > 1 && !follows)
        return nullptr;
    DiscardOpenFrame(victim);
    victim = Candidate();
    victim.key = key;
    return &victim;
}

void RtpSenderChoice::StartTrial(Candidate &candidate)
{
    // The trial seen longest ago makes room, the preferred source's last.
    std::size_t trials = 0;
    Candidate *oldest = nullptr;
    for (Candidate &c : mCandidates) {
        if (!c.trial)
            continue;
        ++trials;
        if (oldest == nullptr || Preferred(oldest->key) > Preferred(c.key) ||
            (Preferred(oldest->key) == Preferred(c.key) && c.lastSeen < oldest->lastSeen))
            oldest = &c;
    }
    if (trials >= MAX_TRIALS && oldest != nullptr)
        DiscardOpenFrame(*oldest);
    candidate.trial = std::make_unique<RtpAssembler>(mPayload);
}

void RtpSenderChoice::DiscardOpenFrame(Candidate &candidate)
{
    mCounts.foreign += candidate.pending;
    candidate.pending = 0;
    std::vector<RtpPacket>().swap(candidate.held);
    std::vector<std::uint8_t>().swap(candidate.heldBytes);
    candidate.assembling = false;
    candidate.trial.reset();
}

void RtpSenderChoice::EndOverdue(Clock::time_point now, std::chrono::milliseconds timeout,
                                 std::vector<RtpFrame> &ended)
{
    if (!mAssembler || !mAssembler->HasOpenFrame() || now - mLastHeard < timeout)
        return;
    // The frame's last packets are not coming: it ends now, not with the next frame.
    mAssembler->Flush();
    RtpFrame frame;
    while (mAssembler->TakeFrame(frame)) {
        frame.timedOut = !frame.complete;
        mFailed = frame.complete ? 0 : mFailed + 1;
        ended.push_back(std::move(frame));
    }
}

void RtpSenderChoice::Flush(std::vector<RtpFrame> &ended)
{
    if (!mAssembler)
        return;
    mAssembler->Flush();
    RtpFrame frame;
    while (mAssembler->TakeFrame(frame))
        ended.push_back(std::move(frame));
}

}  // namespace ky::stream
