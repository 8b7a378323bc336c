// SinkList: the event sinks of a stream or pipeline, each at most once, with the stream library's
// answers for refused registrations. The SDK's one sink registry (ky/SinkRegistry.h) keeps them
// and says how they are called; it has its own lock.
#pragma once

#include <utility>

#include "ky/SinkRegistry.h"
#include "ky/base/KyResult.h"

namespace ky::stream {

template <typename Sink>
class SinkList
{
public:
    KyResult Add(Sink *sink)
    {
        switch (mSinks.Add(sink)) {
        case Change::Null:
            return KyResult(KY_INVALID_PARAMETER, KyString("a null event sink cannot be registered"));
        case Change::Repeat:
            return KyResult(KY_STATE_ERROR, KyString("the event sink is registered already"));
        default:
            return KyResult();
        }
    }

    KyResult Remove(Sink *sink)
    {
        switch (mSinks.Remove(sink)) {
        case Change::Null:
            return KyResult(KY_INVALID_PARAMETER, KyString("a null event sink cannot be unregistered"));
        case Change::Missing:
            return KyResult(KY_STATE_ERROR, KyString("the event sink is not registered"));
        default:
            return KyResult();
        }
    }

    bool Empty() const { return mSinks.Empty(); }

    // As SinkRegistry::ForEach: false when a call destroyed the list.
    template <class Call>
    bool ForEach(Call &&call) const
    {
        return mSinks.ForEach(std::forward<Call>(call));
    }

private:
    using Change = typename ky::base::SinkRegistry<Sink>::Change;
    ky::base::SinkRegistry<Sink> mSinks;
};

}  // namespace ky::stream
