// WakeFd: an eventfd through which one thread wakes another out of poll(). The counter stays
// set until the woken thread clears it, so a wake given before the wait is not lost.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace ky::base {

class WakeFd
{
public:
    WakeFd() = default;
    ~WakeFd()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    WakeFd(const WakeFd &) = delete;
    WakeFd &operator=(const WakeFd &) = delete;

    // Makes the descriptor if there is none yet; it is kept until this object goes, so a Wake on
    // another thread never writes to a descriptor closed meanwhile. False when none can be had
    // (the waiter then polls at a short interval).
    bool Prepare()
    {
        if (mFd < 0)
            mFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return mFd >= 0;
    }
    bool Ready() const { return mFd >= 0; }
    // For poll(); -1 without a descriptor, which poll skips.
    int Fd() const { return mFd; }

    void Wake() const
    {
        const uint64_t one = 1;
        if (mFd >= 0)
            (void)!::write(mFd, &one, sizeof one);  // a full counter wakes the waiter as well
    }
    // After poll() said the descriptor is readable.
    void Clear() const
    {
        uint64_t count = 0;
        if (mFd >= 0)
            (void)!::read(mFd, &count, sizeof count);
    }

private:
    int mFd = -1;
};

}  // namespace ky::base
