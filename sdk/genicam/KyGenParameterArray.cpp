/*
 * Public entry point to a loaded node map: it owns the ArrayCore and answers counts, lookups and
 * by-name reads and writes through it. Plain lookups run through Held and return counts or raw
 * wrapper pointers. The by-name value calls instead find the feature and use it inside a single
 * Hold. Cache, chunk and polling calls reach the node map itself under Read. Poll gathers the due
 * nodes under Read and announces them afterwards, still within the same Hold.
 */
#include "ky/genicam/KyGenParameterArray.h"

#include "ArrayCore.h"

using ky::gc::ArrayCore;

// The core is owned through a unique_ptr and destroyed with the array.
KyGenParameterArray::KyGenParameterArray() : mCore(std::make_unique<ArrayCore>()) { }
KyGenParameterArray::~KyGenParameterArray() = default;

KyResult KyGenParameterArray::Load(const KyString &aXml, IKyGenPort *aPort)
{
    return mCore->Load(aXml.str(), aPort);
}

uint32_t KyGenParameterArray::GetCount() const
{
    return mCore->Held(0u, [&] { return static_cast<uint32_t>(mCore->Features().size()); });
}

KyGenParameter *KyGenParameterArray::Get(uint32_t aIndex)
{
    return mCore->Held<KyGenParameter *>(nullptr, [&] {
        // An index at or past the count gives nullptr: with 5 features, index 5 yields null.
        return aIndex < mCore->Features().size() ? mCore->Features()[aIndex].get() : nullptr;
    });
}

KyGenParameter *KyGenParameterArray::Get(const KyString &aName)
{
    return mCore->Held<KyGenParameter *>(nullptr, [&] { return mCore->Feature(aName.str()); });
}
KyGenParameter *KyGenParameterArray::operator[](uint32_t aIndex) { return Get(aIndex); }
KyGenParameter *KyGenParameterArray::operator[](const KyString &aName) { return Get(aName); }

uint32_t KyGenParameterArray::GetCategoryCount() const
{
    return mCore->Held(0u, [&] { return static_cast<uint32_t>(mCore->Categories().size()); });
}

KyGenCategory *KyGenParameterArray::GetCategory(uint32_t aIndex)
{
    return mCore->Held<KyGenCategory *>(nullptr, [&] {
        return aIndex < mCore->Categories().size() ? mCore->Categories()[aIndex].get() : nullptr;
    });
}

KyGenCategory *KyGenParameterArray::GetCategory(const KyString &aName)
{
    return mCore->Held<KyGenCategory *>(nullptr, [&] { return mCore->Category(aName.str()); });
}

KyResult KyGenParameterArray::InvalidateCache()
{
    return mCore->Read([&] {
        // Clears every cached value of the map at once and always reports success.
        mCore->Map().CacheClear();
        return KyResult();
    });
}

KY_GENAPI_NS::INodeMap *KyGenParameterArray::GetNodeMap()
{
    // The result is null until the core reports a loaded map, so callers must check it before use.
    return mCore->Held<KY_GENAPI_NS::INodeMap *>(nullptr,
                                                 [&] { return mCore->Loaded() ? &mCore->Map() : nullptr; });
}

namespace {

template <typename T>
T *Typed(KyGenParameter *p)
{
    // Yields null both for a missing feature and for one of another type, so the typed getters
    // cannot tell these two cases apart.
    return dynamic_cast<T *>(p);
}

// Finds a feature of the wanted type by name, or says why there is none.
template <typename T>
KyResult Find(ArrayCore &core, const KyString &name, const char *what, T *&out)
{
    // Unlike the typed getters, Find separates the two failures: an unknown name gives
    // KY_NOT_FOUND, and a feature of another kind gives KY_INVALID_PARAMETER, for example "[Width]
    // is not a float feature".
    KyGenParameter *p = core.Feature(name.str());
    if (!p)
        return KyResult(KY_NOT_FOUND, KyString("[" + name.str() + "] no such feature"));
    out = dynamic_cast<T *>(p);
    if (!out)
        return KyResult(KY_INVALID_PARAMETER, KyString("[" + name.str() + "] is not " + what + " feature"));
    return KyResult();
}

}  // namespace

KyGenInteger *KyGenParameterArray::GetInteger(const KyString &aName)
{
    return Typed<KyGenInteger>(Get(aName));
}
KyGenFloat *KyGenParameterArray::GetFloat(const KyString &aName) { return Typed<KyGenFloat>(Get(aName)); }
KyGenEnum *KyGenParameterArray::GetEnum(const KyString &aName) { return Typed<KyGenEnum>(Get(aName)); }
KyGenBoolean *KyGenParameterArray::GetBoolean(const KyString &aName)
{
    return Typed<KyGenBoolean>(Get(aName));
}
KyGenCommand *KyGenParameterArray::GetCommand(const KyString &aName)
{
    return Typed<KyGenCommand>(Get(aName));
}
KyGenString *KyGenParameterArray::GetString(const KyString &aName) { return Typed<KyGenString>(Get(aName)); }
KyGenRegister *KyGenParameterArray::GetRegister(const KyString &aName)
{
    return Typed<KyGenRegister>(Get(aName));
}

// The by-name calls: find the typed feature and call it, in one call of the array, so that no
// reload frees the feature in between.
#define KY_BY_NAME(Type, what, call)                                                                         \
    return mCore->Hold([&] {                                                                                 \
        Type *p = nullptr;                                                                                   \
        KyResult r = Find(*mCore, aName, what, p);                                                           \
        return r.IsOK() ? p->call : r;                                                                       \
    })

KyResult KyGenParameterArray::GetIntegerValue(const KyString &aName, int64_t &aValue)
{
    // Dispatches to the typed wrapper's own getter, so its checks and errors apply unchanged.
    KY_BY_NAME(KyGenInteger, "an integer", GetValue(aValue));
}
KyResult KyGenParameterArray::SetIntegerValue(const KyString &aName, int64_t aValue)
{
    KY_BY_NAME(KyGenInteger, "an integer", SetValue(aValue));
}
KyResult KyGenParameterArray::GetFloatValue(const KyString &aName, double &aValue)
{
    KY_BY_NAME(KyGenFloat, "a float", GetValue(aValue));
}
KyResult KyGenParameterArray::SetFloatValue(const KyString &aName, double aValue)
{
    KY_BY_NAME(KyGenFloat, "a float", SetValue(aValue));
}
KyResult KyGenParameterArray::SetEnumValue(const KyString &aName, const KyString &aValue)
{
    KY_BY_NAME(KyGenEnum, "an enumeration", SetValue(aValue));
}
KyResult KyGenParameterArray::SetEnumValue(const KyString &aName, int64_t aValue)
{
    KY_BY_NAME(KyGenEnum, "an enumeration", SetValue(aValue));
}
KyResult KyGenParameterArray::GetEnumValue(const KyString &aName, KyString &aValue)
{
    KY_BY_NAME(KyGenEnum, "an enumeration", GetValue(aValue));
}
KyResult KyGenParameterArray::GetEnumValue(const KyString &aName, int64_t &aValue)
{
    KY_BY_NAME(KyGenEnum, "an enumeration", GetValue(aValue));
}
KyResult KyGenParameterArray::GetBooleanValue(const KyString &aName, bool &aValue)
{
    KY_BY_NAME(KyGenBoolean, "a boolean", GetValue(aValue));
}
KyResult KyGenParameterArray::SetBooleanValue(const KyString &aName, bool aValue)
{
    KY_BY_NAME(KyGenBoolean, "a boolean", SetValue(aValue));
}
KyResult KyGenParameterArray::GetStringValue(const KyString &aName, KyString &aValue)
{
    KY_BY_NAME(KyGenString, "a string", GetValue(aValue));
}
KyResult KyGenParameterArray::SetStringValue(const KyString &aName, const KyString &aValue)
{
    KY_BY_NAME(KyGenString, "a string", SetValue(aValue));
}
KyResult KyGenParameterArray::ExecuteCommand(const KyString &aName)
{
    // Commands take no value; Execute runs under the same Hold as the lookup.
    KY_BY_NAME(KyGenCommand, "a command", Execute());
}
#undef KY_BY_NAME

namespace {

// The minimum and maximum of a numeric feature, written only when both were read.
template <typename Feature, typename Number>
KyResult Range(ArrayCore &core, const KyString &name, const char *what, Number &min, Number &max)
{
    return core.Hold([&] {
        Feature *p = nullptr;
        KyResult r = Find(core, name, what, p);
        // lo and hi are temporaries, so a failed GetMax cannot leave min updated and max stale.
        Number lo = 0, hi = 0;
        if (r.IsOK())
            r = p->GetMin(lo);
        if (r.IsOK())
            r = p->GetMax(hi);
        // Both outputs change together: if GetMin succeeds and GetMax fails, min and max keep the
        // caller's old values.
        if (r.IsOK()) {
            min = lo;
            max = hi;
        }
        return r;
    });
}

}  // namespace

KyResult KyGenParameterArray::GetIntegerRange(const KyString &aName, int64_t &aMin, int64_t &aMax)
{
    return Range<KyGenInteger>(*mCore, aName, "an integer", aMin, aMax);
}

KyResult KyGenParameterArray::GetFloatRange(const KyString &aName, double &aMin, double &aMax)
{
    return Range<KyGenFloat>(*mCore, aName, "a float", aMin, aMax);
}

KyResult KyGenParameterArray::AttachDataChunks(uint8_t *aBuffer, uint32_t aLength)
{
    // The buffer is attached to the node map under Read, and the map's own result is returned.
    return mCore->Read([&] { return mCore->Map().AttachChunks(aBuffer, aLength); });
}

KyResult KyGenParameterArray::AttachDataChunk(uint32_t aChunkId, const uint8_t *aData, uint32_t aLength)
{
    return mCore->Read([&] { return mCore->Map().AttachChunk(aChunkId, aData, aLength); });
}

KyResult KyGenParameterArray::DetachDataChunks()
{
    return mCore->Read([&] {
        mCore->Map().DetachChunks();
        return KyResult();
    });
}

KyGenAccessMode KyGenParameterArray::GetAccessMode() const
{
    return mCore->Held(KyGenAccessModeNotAvailable, [&] {
        // Only two modes are ever reported: ReadWrite for a loaded map and NotAvailable otherwise.
        return mCore->Loaded() ? KyGenAccessModeReadWrite : KyGenAccessModeNotAvailable;
    });
}

KyResult KyGenParameterArray::Poll()
{
    return mCore->Hold([&] {
        std::vector<ky::gc::Node *> due;
        // The due nodes are collected under Read and announced only after Read has returned, so
        // AnnounceChanged runs without the lock that Read holds; the outer Hold keeps the array
        // call open across both steps.
        KyResult r = mCore->Read([&] {
            due = mCore->Map().CachePoll();
            return KyResult();
        });
        // Nothing is announced when polling failed or found no node due.
        if (r.IsOK() && !due.empty())
            mCore->AnnounceChanged(due);
        return r;
    });
}

void KyGenParameterArray::GetCacheStatistics(uint64_t &aHits, uint64_t &aMisses) const
{
    (void)mCore->Read([&] {  // the function cannot fail
        // If Read does not run the lambda, both counters keep the caller's values.
        aHits = mCore->Map().CacheHits();
        aMisses = mCore->Map().CacheMisses();
        return KyResult();
    });
}
