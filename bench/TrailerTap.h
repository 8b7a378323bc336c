// When each GVSP trailer reached this host: a packet socket that the kernel hands only the
// trailers of the streams in this network namespace, stamped as they arrive, read after the
// measuring window (nothing wakes the receiver meanwhile). Opening it needs CAP_NET_RAW; without
// it the tap is closed and sees nothing. The filter runs in the kernel for every IPv4 packet of
// the namespace, in the sender's context on loopback: a few instructions a packet, the same for
// every receiver.
#pragma once

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace ky::bench {

// Nanoseconds on the clock the kernel stamps packets with.
inline int64_t RealtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class TrailerTap
{
public:
    struct Arrival
    {
        uint64_t blockId;
        int64_t ns;
    };

    TrailerTap()
    {
        mFd = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
        if (mFd < 0)
            return;
        // From the IPv4 header (jumps count the instructions skipped; the last two accept and
        // refuse): UDP, not a fragment, neither port the control channel's (3956),
        // and the GVSP packet format (low nibble of the header's fifth byte) a trailer (2).
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 11),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1FFF, 9, 0),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3956, 6, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3956, 4, 0),
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8 + 4),
            BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, kSnap),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        const int on = 1, bytes = 16 << 20;
        if (setsockopt(mFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
            setsockopt(mFd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
            close(mFd);
            mFd = -1;
            return;
        }
        // As much room as the namespace allows: the trailers wait there until the window closes.
        if (setsockopt(mFd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            (void)setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    ~TrailerTap()
    {
        if (mFd >= 0)
            close(mFd);
    }
    TrailerTap(const TrailerTap &) = delete;
    TrailerTap &operator=(const TrailerTap &) = delete;

    bool IsOpen() const { return mFd >= 0; }
    int Descriptor() const { return mFd; }

    // The trailers that arrived since the last call, in order of arrival.
    std::vector<Arrival> Drain()
    {
        std::vector<Arrival> arrivals;
        uint8_t packet[kSnap];
        char control[256];
        while (mFd >= 0) {
            iovec data{packet, sizeof packet};
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t length = recvmsg(mFd, &message, MSG_DONTWAIT);
            if (length < 0)
                break;
            int64_t ns = -1;
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    ns = int64_t(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
                }
            }
            const size_t header = size_t(packet[0] & 0x0F) * 4;
            const size_t gvsp = header + 8;  // past the UDP header
            if (ns < 0 || length < 0 || size_t(length) < gvsp + 8)
                continue;
            const uint8_t *g = packet + gvsp;
            uint64_t blockId = (uint64_t(g[2]) << 8) | g[3];
            if ((g[4] & 0x80) != 0) {  // the extended header: a 64-bit block id after the first 8 bytes
                if (size_t(length) < gvsp + 16)
                    continue;
                blockId = 0;
                for (int i = 8; i < 16; ++i)
                    blockId = (blockId << 8) | g[i];
            }
            arrivals.push_back({blockId, ns});
        }
        return arrivals;
    }

private:
    static constexpr unsigned kSnap = 128;  // the IPv4, UDP and GVSP headers
    int mFd = -1;
};

}  // namespace ky::bench
