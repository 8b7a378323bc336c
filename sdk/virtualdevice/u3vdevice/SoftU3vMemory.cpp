/*
 * Presents the register map as a flat 32-bit address space for GenCP reads and writes that may
 * span several adjacent registers. EachRegister first checks the whole span with CheckRange, then
 * cuts it into one chunk per register and hands each chunk to the Read or Write step. When
 * mLittleEndian is set, 2-, 4- and 8-byte numeric registers are shown byte-reversed, so a partial
 * access works on the reversed whole value; other registers pass through as stored. Register
 * results map to GenCP statuses through StatusForResult.
 */
#include "u3vdevice/SoftU3vMemory.h"

#include <algorithm>
#include <cstring>

namespace ky::soft {

using u3v::GenCpStatus;

namespace {

// Codes with no GenCP counterpart become GenericError.
GenCpStatus StatusForResult(const KyResult &result)
{
    if (result.IsOK()) {
        return GenCpStatus::Success;
    }
    switch (result.GetCode()) {
    case KY_INVALID_PARAMETER:
        return GenCpStatus::InvalidParameter;
    case KY_BUSY:
        return GenCpStatus::Busy;
    case KY_NOT_IMPLEMENTED:
        return GenCpStatus::NotImplemented;
    default:
        return GenCpStatus::GenericError;
    }
}

}  // namespace

GenCpStatus SoftU3vMemory::CheckRange(uint64_t address, size_t size, bool write)
{
    const uint64_t end = address + size;
    // A zero size, a span ending past 2^32, or one whose end wrapped around fails before any
    // register is looked at.
    if (size == 0 || end > (uint64_t(1) << 32) || end < address) {
        return GenCpStatus::InvalidAddress;
    }
    // Jumps from register to register; a gap between two registers fails the whole access, as does
    // a register without the needed access.
    for (uint64_t at = address; at < end;) {
        SoftRegister *reg = mMap.FindContaining(static_cast<uint32_t>(at));
        if (reg == nullptr) {
            return GenCpStatus::InvalidAddress;
        }
        if (write ? !reg->IsWritable() : !reg->IsReadable()) {
            return write ? GenCpStatus::WriteProtect : GenCpStatus::AccessDenied;
        }
        at = reg->GetAddress() + static_cast<uint64_t>(reg->GetLength());
    }
    return GenCpStatus::Success;
}

bool SoftU3vMemory::Swapped(const SoftRegister &reg) const
{
    const size_t length = reg.GetLength();
    return mLittleEndian && !reg.IsArrayOfBytes() && (length == 2 || length == 4 || length == 8);
}

template <typename Step>
GenCpStatus SoftU3vMemory::EachRegister(uint64_t address, size_t size, bool write, Step step)
{
    GenCpStatus status = CheckRange(address, size, write);
    // CheckRange already proved every address in the span lies in some register, so reg is
    // non-null here.
    for (size_t done = 0; status == GenCpStatus::Success && done < size;) {
        SoftRegister *reg = mMap.FindContaining(static_cast<uint32_t>(address + done));
        const uint32_t offset = static_cast<uint32_t>(address + done - reg->GetAddress());
        // E.g. registers of 4 bytes at 0x100 and 0x104, read at 0x102 for 4 bytes: the first chunk
        // is offset 2, 2 bytes; the second is offset 0, 2 bytes.
        const uint32_t chunk =
            static_cast<uint32_t>(std::min<size_t>(size - done, reg->GetLength() - offset));
        status = step(*reg, offset, chunk, done);
        done += chunk;
    }
    return status;
}

GenCpStatus SoftU3vMemory::Read(uint64_t address, uint8_t *data, size_t size)
{
    return EachRegister(address, size, false,
                        [&](SoftRegister &reg, uint32_t offset, uint32_t chunk, size_t done) {
                            if (!Swapped(reg)) {
                                return StatusForResult(reg.ReadBytes(data + done, chunk, offset));
                            }
                            // E.g. a 4-byte register holding 12 34 56 78 reads as 78 56 34 12;
                            // offset 2 with chunk 2 yields 34 12.
                            uint8_t value[8] = {};
                            const uint32_t length = static_cast<uint32_t>(reg.GetLength());
                            const GenCpStatus status = StatusForResult(reg.ReadBytes(value, length, 0));
                            std::reverse(value, value + length);
                            std::memcpy(data + done, value + offset, chunk);
                            return status;
                        });
}

GenCpStatus SoftU3vMemory::Write(uint64_t address, const uint8_t *data, size_t size)
{
    return EachRegister(address, size, true,
                        [&](SoftRegister &reg, uint32_t offset, uint32_t chunk, size_t done) {
                            if (!Swapped(reg)) {
                                return StatusForResult(reg.Write(data + done, chunk, offset));
                            }
                            // The whole register is written: the bytes given over its present value.
                            uint8_t value[8];
                            const uint32_t length = static_cast<uint32_t>(reg.GetLength());
                            // A full-width write needs no read: the given bytes are reversed and
                            // written whole.
                            if (chunk != length) {
                                const GenCpStatus status = StatusForResult(reg.ReadBytes(value, length, 0));
                                if (status != GenCpStatus::Success) {
                                    return status;
                                }
                                std::reverse(value, value + length);
                            }
                            std::memcpy(value + offset, data + done, chunk);
                            std::reverse(value, value + length);
                            return StatusForResult(reg.Write(value, length, 0));
                        });
}

}  // namespace ky::soft
