// The depacketizer of one payload configuration: uncompressed video frames or H.264 access units,
// or nothing for a configuration that expects no payload.
#pragma once

#include <memory>

#include "rtp/RtpFrame.h"
#include "rtp/RtpH264Depacketizer.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPayloadConfig.h"
#include "rtp/RtpRawVideoDepacketizer.h"

namespace ky::stream {

class RtpAssembler
{
public:
    // At most one depacketizer is made, chosen by the kind. Any other kind leaves both null, so
    // every method below does nothing and reports false.
    explicit RtpAssembler(const RtpPayloadConfig &config)
    {
        if (config.kind == RtpPayloadKind::RawVideo)
            mRaw = std::make_unique<RtpRawVideoDepacketizer>(config.wire);
        else if (config.kind == RtpPayloadKind::H264)
            mH264 = std::make_unique<RtpH264Depacketizer>();
    }
    // Each packet goes to whichever depacketizer exists; with none it is dropped.
    void Push(const RtpPacket &packet)
    {
        if (mRaw)
            mRaw->Push(packet);
        else if (mH264)
            mH264->Push(packet);
    }
    void Flush()
    {
        if (mRaw)
            mRaw->Flush();
        else if (mH264)
            mH264->Flush();
    }
    // False when the configuration expects no payload.
    bool HasOpenFrame() const { return mRaw ? mRaw->HasOpenFrame() : mH264 ? mH264->HasOpenFrame() : false; }
    // Returns false without touching frame when no depacketizer exists.
    bool TakeFrame(RtpFrame &frame)
    {
        return mRaw ? mRaw->TakeFrame(frame) : mH264 ? mH264->TakeFrame(frame) : false;
    }

private:
    // Only one of these is set by the constructor, and mRaw is checked first in every method.
    std::unique_ptr<RtpRawVideoDepacketizer> mRaw;
    std::unique_ptr<RtpH264Depacketizer> mH264;
};

}  // namespace ky::stream
