// A TCP listener on the loopback adapter's GVCP port, standing in for a device's TCP transport:
// the test accepts the kit's connection on it and plays the device. Closed when it goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gev/Gvcp.h"
#include "gev/TcpPacketSocket.h"

class GvcpPortListener
{
public:
    GvcpPortListener()
    {
        mFd = socket(AF_INET, SOCK_STREAM, 0);
        if (mFd < 0)
            return;
        const int on = 1;
        (void)setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(ky::gev::GVCP_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mListening =
            bind(mFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(mFd, 4) == 0;
    }
    ~GvcpPortListener()
    {
        if (mFd >= 0)
            close(mFd);
    }
    GvcpPortListener(const GvcpPortListener &) = delete;
    GvcpPortListener &operator=(const GvcpPortListener &) = delete;

    // Whether it is bound to the port and listening; a test asserts this first.
    bool Listening() const { return mListening; }
    int Fd() const { return mFd; }
    // The next connection (blocking); -1 on failure.
    int Accept() const { return accept(mFd, nullptr, nullptr); }
    // Accepts the kit's stream connection and answers its claim as a device does (the stream's
    // Open waits for the answer: it runs on another thread meanwhile). -1 when no claim came.
    int AcceptClaimed() const
    {
        const int fd = Accept();
        uint8_t claim[4 + ky::gev::TCP_CLAIM_SIZE];
        if (fd >= 0 && (recv(fd, claim, sizeof claim, MSG_WAITALL) != ssize_t(sizeof claim) ||
                        send(fd, claim, sizeof claim, MSG_NOSIGNAL) != ssize_t(sizeof claim))) {
            close(fd);
            return -1;
        }
        return fd;
    }

private:
    int mFd = -1;
    bool mListening = false;
};
