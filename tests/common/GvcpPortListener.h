// A TCP listener on the loopback adapter's GVCP port, standing in for a device's TCP transport:
// the test accepts the kit's connection on it and plays the device. Closed when it goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gev/Gvcp.h"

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

private:
    int mFd = -1;
    bool mListening = false;
};
