/*
 * Turns a block's end status into readable text and an SDK result code, and Result joins both into
 * one error.
 */
#include "gvsp/GvspBlock.h"

namespace ky::gev {

const char *GvspBlockStatusName(GvspBlockStatus status)
{
    switch (status) {
    case GvspBlockStatus::Complete:
        return "complete";
    case GvspBlockStatus::Timeout:
        return "timeout";
    case GvspBlockStatus::MissingPackets:
        return "missing packets";
    case GvspBlockStatus::BufferTooSmall:
        return "buffer too small";
    case GvspBlockStatus::Aborted:
        return "aborted";
    case GvspBlockStatus::WrongPacketId:
        return "wrong packet id";
    case GvspBlockStatus::Disconnected:
        return "the connection to the device ended";
    }
    // A value outside the listed statuses ends here.
    return "unknown";
}

uint32_t GvspBlockStatusCode(GvspBlockStatus status)
{
    switch (status) {
    case GvspBlockStatus::Complete:
        return KY_OK;
    case GvspBlockStatus::Timeout:
        return KY_TIMEOUT;
    case GvspBlockStatus::MissingPackets:
        return KY_MISSING_PACKETS;
    case GvspBlockStatus::BufferTooSmall:
        return KY_BUFFER_TOO_SMALL;
    case GvspBlockStatus::Aborted:
        return KY_ABORTED;
    case GvspBlockStatus::WrongPacketId:
        return KY_INVALID_DATA_FORMAT;
    case GvspBlockStatus::Disconnected:
        return KY_NOT_CONNECTED;
    }
    // A value outside the listed statuses maps to the generic error.
    return KY_GENERIC_ERROR;
}

KyResult GvspCompletedBlock::Result() const
{
    if (status == GvspBlockStatus::Complete)
        return KyResult();
    // For example, block 7 with status Timeout gives KY_TIMEOUT and "block 7 ended: timeout".
    return KyResult(GvspBlockStatusCode(status),
                    KyString("block " + std::to_string(blockId) + " ended: " + GvspBlockStatusName(status)));
}

}  // namespace ky::gev
