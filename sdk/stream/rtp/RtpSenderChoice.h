// Which sender's packets make a stream's frames. A receiver's port is open to anybody: the packets
// of another sender (another SSRC, or for unicast another source address) would end frames early
// and show as sequence gaps, and a stranger's junk would come back as broken frames.
//
// What is known of the sender filters every packet: its SSRC (from a session description the
// application gave) and its address and source port (from the device that a controller of this
// process told to send to the stream: what the control channel says). What anybody can claim
// does not filter: an announced session, or a description's origin (o=), which names where the
// session was made, not where its packets come from (a sender with several adapters sends from
// any of them). Where the SSRC is known, where the control channel named the sender's address and
// port, or on a TCP connection, whose one peer is the sender, the first packet that passes, of the
// expected payload, names the sender.
//
// Otherwise a sender is heard only once its packets make a whole frame. A source's packets of one
// frame, in sequence, are held (copied, up to a frame's bytes or MAX_HELD_BYTES) and put together
// on trial only once they bring that many bytes, from its second packet in sequence on: a
// stranger whose packets make no frames (junk, an SSRC or a timestamp per packet) costs the copy
// of what it sends, never a frame's memory per packet, so that a flood of it does not starve the
// receive thread. The first whole frame of a trial makes its source the sender and is the
// stream's first frame. Frames of sources on trial are never handed on. A heard sender whose
// last FAILING_FRAMES frames all failed gives way to a source whose frame is whole, and only
// then; but the origin of the session the stream was opened on (preferred: the program chose
// that session before the stream heard anything) is the sender whenever it sends. Its whole frame
// takes the stream from a source at another address, heard first or during the origin's pause,
// and no source elsewhere takes the stream from it. The origin filters nothing, since a sender
// with several adapters may send from another address than the one its session names: while it
// sends nothing, the others are chosen as above, and while sources wait for a place or a trial,
// its is the last to make room.
//
// Junk that changes its SSRC every packet must not push a sender out of the sources remembered
// between two of its packets (a paced sender's gap can hold hundreds of them): a source whose
// packet followed its last in sequence is remembered before any that never did, and a small
// table of the last sequence number seen per source (RECENT_SLOTS, no payloads) tells whether a
// packet follows even when its source was pushed out. A paced sender amid such a flood is then
// heard by its second frame.
//
// A heard sender silent for SILENCE_MS is forgotten: the next one is chosen as at first (a sender
// that restarted picks a new SSRC). Times are when packets arrived (the receiver gives them), not
// when they were read: a receive thread kept off the processor finds a sender's packets waiting
// among a stranger's, and that sender never fell silent.
//
// Not thread-safe: the receive thread owns it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtp/RtpFrame.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPayloadConfig.h"

namespace ky::stream {

class RtpAssembler;

// Where a packet came from: a datagram's source, or nothing known (a TCP connection, whose one
// peer is the sender).
struct RtpPacketSource
{
    bool known = false;
    std::uint32_t ip = 0;  // host byte order
    std::uint16_t port = 0;
};

// What is known of the sender before its first packet.
struct RtpSenderRule
{
    bool pinSsrc = false;  // only this SSRC
    std::uint32_t ssrc = 0;
    std::uint32_t ip = 0;    // only datagrams from this address (host byte order); 0: any
    std::uint16_t port = 0;  // of them, only those from this port; 0: any
    bool bySource = false;   // a datagram's source address and port are part of the sender (unicast)
    bool onePeer = false;    // the transport has one peer, the sender (TCP)
    // The origin of the session opened on (host byte order; 0: none): a whole frame from this
    // address takes the stream from a sender elsewhere, and a sender elsewhere never takes it from
    // a source here; its source is the last to lose its place or its trial while no sender is
    // heard. Nobody is refused for not being it.
    std::uint32_t preferIp = 0;

    // Whether the first packet that passes the filter names the sender.
    bool FirstPacketNames() const { return pinSsrc || onePeer || (ip != 0 && port != 0); }
};

class RtpSenderChoice
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds SILENCE_MS{2000};
    static constexpr std::uint32_t FAILING_FRAMES = 3;
    static constexpr std::size_t MAX_SOURCES = 16;            // sources remembered while none is heard
    static constexpr std::size_t MAX_TRIALS = 4;              // of them, on trial at once
    static constexpr std::size_t MAX_HELD_BYTES = 64 * 1024;  // held of one source's frame
    static constexpr std::size_t RECENT_SLOTS = 1024;         // last sequence numbers remembered

    RtpSenderChoice(const RtpSenderRule &rule, const RtpPayloadConfig &payload);
    ~RtpSenderChoice();
    RtpSenderChoice(const RtpSenderChoice &) = delete;
    RtpSenderChoice &operator=(const RtpSenderChoice &) = delete;

    const RtpPayloadConfig &Payload() const { return mPayload; }

    // One packet; the frames of the heard sender that end go to `ended`.
    void Take(const RtpPacket &packet, const RtpPacketSource &source, Clock::time_point now,
              std::vector<RtpFrame> &ended);
    // Ends the heard sender's open frame when its last packet came `timeout` ago or earlier.
    void EndOverdue(Clock::time_point now, std::chrono::milliseconds timeout, std::vector<RtpFrame> &ended);
    // Ends the heard sender's open frame (nothing more comes).
    void Flush(std::vector<RtpFrame> &ended);

    // Packets counted since the last call: of other senders than the heard one (those of a trial
    // once its frame is not taken), and of a payload that is not expected.
    struct Counts
    {
        std::uint64_t foreign = 0;
        std::uint64_t ignored = 0;
    };
    Counts TakeCounts();

private:
    struct Key
    {
        std::uint32_t ssrc = 0;
        RtpPacketSource source;
    };
    struct Candidate;
    struct Recent
    {
        Key key;
        std::uint16_t sequence = 0;
        bool used = false;
    };

    bool Same(const Key &a, const Key &b) const;
    bool Preferred(const Key &key) const;
    // Whether a whole frame of this source makes it the sender in place of the heard one.
    bool MayTakeOver(const Key &key) const;
    // Whether the packet follows the last one seen of its source in the recent table; records it.
    bool FollowsRecent(const Key &key, std::uint16_t sequence);
    bool Expects(const RtpPacket &packet) const;
    void PushHeard(const RtpPacket &packet, Clock::time_point now, std::vector<RtpFrame> &ended);
    void Try(const RtpPacket &packet, const Key &key, Clock::time_point now, std::vector<RtpFrame> &ended);
    // Hands on the trial's frames that ended; true when its source became the sender (the
    // candidate is then gone).
    bool Judge(Candidate &candidate, Clock::time_point now, std::vector<RtpFrame> &ended);
    std::size_t HeldBytesLimit() const;
    void Release(Candidate &candidate);
    // A slot for a new source; none when every slot is of a source that followed in sequence,
    // or on trial, and this one did not follow.
    Candidate *Admit(const Key &key, bool follows);
    void StartTrial(Candidate &candidate);
    // Its open frame goes and its trial ends: the packets taken since its last frame count as
    // foreign. The candidate stays, with its key and sequence.
    void DiscardOpenFrame(Candidate &candidate);

    RtpSenderRule mRule;
    RtpPayloadConfig mPayload;
    bool mHeard = false;
    Key mKey;                                  // of the heard sender
    std::unique_ptr<RtpAssembler> mAssembler;  // the heard sender's frames
    Clock::time_point mLastHeard;
    std::uint32_t mFailed = 0;  // the heard sender's frames that failed in a row
    std::vector<Candidate> mCandidates;
    std::vector<Recent> mRecent;  // RECENT_SLOTS, by a hash of the key; made at the first packet tried
    Counts mCounts;
};

}  // namespace ky::stream
