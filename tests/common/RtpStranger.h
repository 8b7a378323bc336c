// A stranger to an RTP session: a thread that sends datagrams to the session's port that look like
// its packets (payload type 96, RFC 4175 line headers inside a frame of `lines` lines of
// `lineBytes` bytes) but carry junk. Mixed: most with other SSRCs and every fourth with the
// sender's own; FixedSsrc: all of SSRC 0, numbered in sequence (a source that never changes);
// SsrcPerPacket: another SSRC each; WholeFrames: frames whose every line comes, one SSRC, in
// sequence (an impostor). About `rate` packets a second until destroyed, at most `limit`; to an
// address of the host or to a group.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class RtpStranger
{
public:
    enum class Kind { Mixed, FixedSsrc, SsrcPerPacket, WholeFrames };

    struct Options
    {
        const char *from = "127.0.0.1";  // the local address it sends from
        const char *to = "127.0.0.1";
        uint16_t port = 0;
        Kind kind = Kind::Mixed;
        uint32_t senderSsrc = 0;  // the session's, for Mixed
        uint32_t lineBytes = 24;
        uint32_t lines = 4;
        int rate = 40000;
        uint64_t limit = 0;
    };

    explicit RtpStranger(const Options &options) : mOptions(options)
    {
        mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, options.from, &local.sin_addr);
        mTo.sin_family = AF_INET;
        mTo.sin_port = htons(options.port);
        ::inet_pton(AF_INET, options.to, &mTo.sin_addr);
        // To a group, out of the adapter of its own address.
        if (mFd >= 0 && ::bind(mFd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0 &&
            ::setsockopt(mFd, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr) == 0)
            mThread = std::thread([this] { Run(); });
    }
    ~RtpStranger()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mFd >= 0)
            ::close(mFd);
    }
    RtpStranger(const RtpStranger &) = delete;
    RtpStranger &operator=(const RtpStranger &) = delete;

    bool Started() const { return mThread.joinable(); }
    uint64_t Sent() const { return mSent; }

private:
    static void Put16(std::vector<uint8_t> &v, unsigned x)
    {
        v.push_back(static_cast<uint8_t>(x >> 8));
        v.push_back(static_cast<uint8_t>(x));
    }
    static void Put32(std::vector<uint8_t> &v, uint32_t x)
    {
        Put16(v, x >> 16);
        Put16(v, x & 0xFFFF);
    }
    uint32_t Ssrc(std::mt19937 &random) const
    {
        if (mOptions.kind == Kind::FixedSsrc)
            return 0;
        if (mOptions.kind == Kind::WholeFrames)
            return 0x5EED;
        if (mOptions.kind == Kind::Mixed && mSent % 4 == 0)
            return mOptions.senderSsrc;
        const uint32_t ssrc = static_cast<uint32_t>(random()) | 1u;
        return ssrc == mOptions.senderSsrc ? ssrc ^ 0x80000000u : ssrc;
    }
    void Run()
    {
        std::mt19937 random(29);
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> packet;
        while (!mStop && mSent < mOptions.limit) {
            const bool whole = mOptions.kind == Kind::WholeFrames;
            const bool inSequence = mOptions.kind == Kind::FixedSsrc || whole;
            const uint32_t line =
                whole ? static_cast<uint32_t>(mSent % mOptions.lines) : random() % mOptions.lines;
            const bool marker = whole ? line + 1 == mOptions.lines : random() % 3 == 0;
            const uint32_t timestamp =
                whole ? static_cast<uint32_t>(mSent / mOptions.lines * 3000) : random();
            packet.clear();
            packet.push_back(0x80);
            packet.push_back(static_cast<uint8_t>((marker ? 0x80 : 0) | 96));
            Put16(packet, inSequence ? static_cast<unsigned>(mSent & 0xFFFF) : random() & 0xFFFF);
            Put32(packet, timestamp);
            Put32(packet, Ssrc(random));
            Put16(packet, random() & 0xFFFF);  // extended sequence number
            Put16(packet, mOptions.lineBytes);
            Put16(packet, line);
            Put16(packet, 0);  // offset 0, no further segment
            for (uint32_t i = 0; i < mOptions.lineBytes; ++i)
                packet.push_back(static_cast<uint8_t>(random()));
            (void)::sendto(mFd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&mTo),
                           sizeof mTo);
            ++mSent;
            // Paced to the rate: ahead of it, wait for it to catch up.
            const auto due = start + std::chrono::microseconds(mSent * 1000000 / mOptions.rate);
            if (mSent % 32 == 0)
                std::this_thread::sleep_until(due);
        }
    }

    Options mOptions;
    int mFd = -1;
    sockaddr_in mTo{};
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mSent{0};
    std::thread mThread;
};
