#include "ky/SinkCalls.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace ky {
namespace base {

namespace {

// The tickets of the walks under way, oldest first (tickets are handed out under the same lock,
// so appending keeps the order). Never destroyed: SDK threads may still walk while the process
// exits.
struct Record
{
    std::mutex mutex;
    uint64_t issued = 0;
    std::vector<uint64_t> underWay;
};

Record &TheRecord()
{
    static Record *record = new Record;
    return *record;
}

std::atomic<void (*)()> gSettleHook{nullptr};

}  // namespace

SinkCalls::Walk::Walk()
{
    Record &record = TheRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    mTicket = ++record.issued;
    record.underWay.push_back(mTicket);
}

SinkCalls::Walk::~Walk()
{
    Record &record = TheRecord();
    bool oldest = false;
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        auto &underWay = record.underWay;
        auto found = std::find(underWay.begin(), underWay.end(), mTicket);
        if (found != underWay.end()) {
            oldest = found == underWay.begin();
            underWay.erase(found);
        }
    }
    if (oldest) {
        if (void (*hook)() = gSettleHook.load(std::memory_order_acquire))
            hook();
    }
}

uint64_t SinkCalls::Mark()
{
    Record &record = TheRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.issued;
}

bool SinkCalls::Settled(uint64_t mark)
{
    Record &record = TheRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.underWay.empty() || record.underWay.front() > mark;
}

void SinkCalls::SetSettleHook(void (*hook)()) { gSettleHook.store(hook, std::memory_order_release); }

}  // namespace base
}  // namespace ky
