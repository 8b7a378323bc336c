// GVSP-shaped junk, as another process on the camera's host sends it to a stream's port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Writes the header of a payload packet (status success, standard ids) over the first 8 bytes.
inline void GvspPayloadHeader(std::vector<uint8_t> &packet, uint32_t block, uint32_t packetId,
                              uint8_t format = 3)
{
    packet[0] = packet[1] = 0;  // status: success
    packet[2] = static_cast<uint8_t>(block >> 8);
    packet[3] = static_cast<uint8_t>(block);
    packet[4] = format;  // 1 leader, 2 trailer, 3 payload
    packet[5] = static_cast<uint8_t>(packetId >> 16);
    packet[6] = static_cast<uint8_t>(packetId >> 8);
    packet[7] = static_cast<uint8_t>(packetId);
}

// Writes a random GVSP header over the first bytes of `packet` (at least 16): status success, a
// block id from firstBlockId up to 0xFFFF, a leader, trailer or payload packet, a packet id below
// 300. Returns a random length from 16 bytes up to the packet's size: the bytes after the header
// are whatever the caller put there.
inline size_t GvspJunkHeader(std::vector<uint8_t> &packet, std::mt19937 &random, uint32_t firstBlockId)
{
    const uint32_t block = firstBlockId + random() % (0x10000 - firstBlockId);
    const uint32_t packetId = random() % 300;
    GvspPayloadHeader(packet, block, packetId, static_cast<uint8_t>(1 + random() % 3));
    return 16 + random() % (packet.size() - 16);
}
