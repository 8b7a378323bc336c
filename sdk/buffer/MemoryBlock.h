// Blocks of memory a buffer owns (its memory, its chunk area, a part's own memory): each has
// shared owners, so that a share handed to a binding's view keeps the block after the buffer
// replaced or freed it (KyBuffer::ShareMemory).
#pragma once

#include <cstdint>
#include <memory>

namespace ky::buffer {

// A zeroed block of aSize bytes; null when there is no memory for it.
std::shared_ptr<uint8_t[]> NewBlock(uint32_t aSize);

// Whether the aLength bytes at aAddress (at least one) lie in the aSize bytes from aBegin (never,
// without a block).
bool WithinBlock(const uint8_t *aBegin, uint64_t aSize, const void *aAddress, uint64_t aLength = 1);

}  // namespace ky::buffer
