// A node map's port onto a USB3 Vision device through the host's control client, as the SDK's
// U3V device gives its own node map.
#pragma once

#include "ky/genicam/IKyGenPort.h"
#include "u3v/U3vControlClient.h"

class U3vClientPort : public IKyGenPort
{
public:
    explicit U3vClientPort(ky::u3v::U3vControlClient &client) : mClient(client) { }
    KyResult ReadPort(uint64_t address, void *data, uint32_t length) override
    {
        return mClient.ReadMemory(address, static_cast<uint8_t *>(data), length);
    }
    KyResult WritePort(uint64_t address, const void *data, uint32_t length) override
    {
        return mClient.WriteMemory(address, static_cast<const uint8_t *>(data), length);
    }

private:
    ky::u3v::U3vControlClient &mClient;
};
