// READREG commands of CCP gathered for one sendmmsg call on a connected socket: what the GVCP
// flood tests and bench_gvcp_flood send as a stranger. Request ids count on from one call to the
// next, skipping 0.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>

#include "gev/Gvcp.h"
#include "ky/device/KyGevConstants.h"

namespace ky::testing {

class ReadRegBatch
{
public:
    static constexpr unsigned kSize = 64;

    ReadRegBatch() { mCommand.addresses.push_back(ky::gev::CCP_OFFSET); }
    // The first `count` (at most kSize) messages, built anew with the next ids.
    mmsghdr *Fill(unsigned count)
    {
        for (unsigned i = 0; i < count && i < kSize; ++i) {
            mCommand.header.requestId = mId;
            mId = static_cast<uint16_t>(mId == 0xFFFF ? 1 : mId + 1);
            ky::gev::Build(mCommand, mPackets[i]);
            mVectors[i] = iovec{mPackets[i].data(), mPackets[i].size()};
            mMessages[i] = mmsghdr{};
            mMessages[i].msg_hdr.msg_iov = &mVectors[i];
            mMessages[i].msg_hdr.msg_iovlen = 1;
        }
        return mMessages;
    }

private:
    ky::gev::ReadRegCmd mCommand;
    uint16_t mId = 1;
    ky::gev::Packet mPackets[kSize];
    iovec mVectors[kSize];
    mmsghdr mMessages[kSize];
};

}  // namespace ky::testing
