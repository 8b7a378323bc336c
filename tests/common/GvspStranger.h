// Another process on the camera's host (127.0.0.1) that sends GVSP to a stream's port from a port
// of its own, on its own thread, paced, until stopped or `most` datagrams went. Its block ids start
// at FIRST_BLOCK_ID, past any block a test camera sends, so that what the receiver made of them
// (a frame handed out, a resend asked for) can be told apart.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "GvspJunk.h"
#include "gev/UdpSocket.h"
#include "ky/base/KyEnums.h"
#include "streaming/GvspSender.h"

enum class StrangerKind {
    RandomJunk,   // random headers (leader, trailer or payload, any packet id) and random bytes
    InOrderJunk,  // payload packets 1 to 200 of a block in order, then those of a block of a random id
    WholeFrames,  // whole Mono8 frames (leader, payload, trailer) of FLAT_VALUE
};

class GvspStranger
{
public:
    static constexpr uint32_t FIRST_BLOCK_ID = 0x8000;
    static constexpr uint8_t FLAT_VALUE = 77;

    // Whole frames are width x height, sent in 1500-byte packets.
    GvspStranger(StrangerKind kind, uint16_t port, uint32_t perSecond, uint64_t most, uint32_t width = 0,
                 uint32_t height = 0)
        : mKind(kind)
    {
        if (kind == StrangerKind::WholeFrames) {
            ky::gev::GvspSenderConfig config;
            config.localAddress = "127.0.0.1";
            config.destinationPort = port;
            config.resendCacheBlocks = 0;
            config.segmentationOffload = false;  // one datagram per packet, as a camera sends
            mOpen = mSender.Open(config).IsOK();
            mFrame.assign(size_t(width) * height, FLAT_VALUE);
            mLeader.pixelFormat = KyPixelMono8;
            mLeader.sizeX = width;
            mLeader.sizeY = height;
        } else {
            mOpen = mSocket.Open("127.0.0.1", 0).IsOK();
        }
        if (mOpen)
            mThread = std::thread([this, port, perSecond, most] { Run(port, perSecond, most); });
    }
    ~GvspStranger()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    bool IsOpen() const { return mOpen; }
    uint64_t Sent() const { return mSent; }

private:
    void Run(uint16_t port, uint32_t perSecond, uint64_t most)
    {
        std::mt19937 random(53);
        std::vector<uint8_t> packet(1400);
        const uint32_t perMs = std::max<uint32_t>(perSecond / 1000, 1);
        uint32_t block = FIRST_BLOCK_ID, packetId = 1;
        auto next = std::chrono::steady_clock::now();
        while (!mStop && mSent < most) {
            for (uint32_t i = 0; i < perMs && mSent < most;) {
                if (mKind == StrangerKind::WholeFrames) {
                    const uint64_t before = mSender.Counters().packetsSent;
                    ky::gev::GvspOutgoingBlock frame;
                    frame.blockId = block;
                    frame.leader = mLeader;
                    frame.data = mFrame.data();
                    frame.size = mFrame.size();
                    (void)mSender.SendBlock(frame);
                    const uint64_t sent = mSender.Counters().packetsSent - before;
                    mSent += sent;
                    i += static_cast<uint32_t>(std::max<uint64_t>(sent, 1));
                    block = block == 0xFFFF ? FIRST_BLOCK_ID : block + 1;
                    continue;
                }
                for (uint8_t &b : packet)
                    b = static_cast<uint8_t>(random());
                size_t length = packet.size();
                if (mKind == StrangerKind::RandomJunk) {
                    length = GvspJunkHeader(packet, random, FIRST_BLOCK_ID);
                } else {
                    GvspPayloadHeader(packet, block, packetId);
                    if (++packetId > 200) {
                        packetId = 1;
                        block = FIRST_BLOCK_ID + random() % (0x10000 - FIRST_BLOCK_ID);
                    }
                }
                if (mSocket.SendTo(packet.data(), length, 0x7F000001, port) > 0)
                    ++mSent;
                ++i;
            }
            // Paced, not a wait for an outcome: a starved thread sends less, never a burst.
            next = std::max(next + std::chrono::milliseconds(1), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        }
    }

    const StrangerKind mKind;
    bool mOpen = false;
    ky::gev::UdpSocket mSocket;
    ky::gev::GvspSender mSender;
    ky::gev::GvspLeader mLeader;
    std::vector<uint8_t> mFrame;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mSent{0};
    std::thread mThread;
};
