// Whether this process may give a socket a receive buffer past net.core.rmem_max
// (SO_RCVBUFFORCE): root may, a normal user may not, not even as root of a user namespace of its
// own (scripts/netns-run), since the capability it needs is the host's. Tests whose streams need
// such a buffer skip without it.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

namespace ky::testing {

inline bool MayForceReceiveBuffer()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    const int size = 1 << 20;
    const bool allowed = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0;
    close(fd);
    return allowed;
}

}  // namespace ky::testing
