/*
 * Provides the memory blocks that buffers and parts own. NewBlock makes a zero-filled block with
 * shared owners, and WithinBlock tests whether an address range lies inside a block.
 */
#include "MemoryBlock.h"

#include <algorithm>
#include <functional>
#include <new>

namespace ky::buffer {

std::shared_ptr<uint8_t[]> NewBlock(uint32_t aSize)
{
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[aSize]());
    if (!data)
        return nullptr;
    try {
        return std::shared_ptr<uint8_t[]>(std::move(data));
    } catch (const std::bad_alloc &) {
        return nullptr;  // the block was freed with its would-be owner
    }
}

bool WithinBlock(const uint8_t *aBegin, uint64_t aSize, const void *aAddress, uint64_t aLength)
{
    const auto *address = static_cast<const uint8_t *>(aAddress);
    if (!aBegin || !address || !std::less_equal<const uint8_t *>()(aBegin, address) ||
        !std::less<const uint8_t *>()(address, aBegin + aSize))
        return false;
    const uint64_t offset = static_cast<uint64_t>(address - aBegin);
    // A length of 0 counts as 1. For example, with a 100-byte block and an address at offset 90, a
    // length of 10 fits but a length of 11 does not.
    return std::max<uint64_t>(aLength, 1) <= aSize - offset;
}

}  // namespace ky::buffer
