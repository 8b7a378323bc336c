/*
 * Wraps an enumeration feature. The constructor builds one entry wrapper per node entry, in the
 * node's order, so the lookups can search the node's entries and hand out the wrapper at the same
 * index. Writes go through Change, reads of the current value through Read, and the entry lookups
 * through Hold. Each lookup clears the caller's pointer before searching, so a failed lookup
 * leaves it null.
 */
#include "ky/genicam/KyGenEnum.h"

#include "ArrayCore.h"
#include "ValueAccess.h"
#include "nodes/Enumeration.h"

namespace {
// Unchecked cast: it is valid only for nodes that really are enumerations, which the constructor's
// caller must ensure.
ky::gc::Enumeration &Enum(ky::gc::Node *node) { return static_cast<ky::gc::Enumeration &>(*node); }
}  // namespace

KyGenEnum::KyGenEnum(ky::gc::ArrayCore *aCore, ky::gc::Node *aNode) : KyGenParameter(aCore, aNode)
{
    for (auto &entry : Enum(aNode).Entries())
        mEntries.push_back(std::unique_ptr<KyGenEnumEntry>(new KyGenEnumEntry(aCore, entry.get())));
}

KyGenEnum::~KyGenEnum() = default;

KyResult KyGenEnum::SetValue(int64_t aValue)
{
    return mCore->Change([&] {
        // The writability check comes first, so a node that is not writable reports that error and
        // SetInt is never reached.
        KyResult r = mNode->CheckWritable();
        return r.IsOK() ? mNode->SetInt(aValue) : r;
    });
}

KyResult KyGenEnum::SetValue(const KyString &aValue)
{
    return mCore->Change([&] { return ky::gc::CheckedSetString(*mNode, aValue.str()); });
}

KyResult KyGenEnum::GetEntriesCount(int64_t &aCount) const
{
    return mCore->Hold([&] {
        aCount = static_cast<int64_t>(mEntries.size());
        return KyResult();
    });
}

KyResult KyGenEnum::GetEntryByName(const KyString &aName, const KyGenEnumEntry **aEntry) const
{
    return mCore->Hold([&] {
        if (!aEntry)
            return mNode->Error(KY_INVALID_PARAMETER, "was given a null entry pointer");
        *aEntry = nullptr;
        auto &entries = Enum(mNode).Entries();
        for (size_t k = 0; k < entries.size(); ++k) {
            // Either the symbolic or the full name is accepted; the first entry that matches wins.
            if (entries[k]->Symbolic() == aName.str() || entries[k]->Name() == aName.str()) {
                *aEntry = mEntries[k].get();
                return KyResult();
            }
        }
        return mNode->Error(KY_NOT_FOUND, "has no entry named '" + aName.str() + "'");
    });
}

KyResult KyGenEnum::GetEntryByIndex(int64_t aIndex, const KyGenEnumEntry **aEntry) const
{
    return mCore->Hold([&] {
        if (!aEntry)
            return mNode->Error(KY_INVALID_PARAMETER, "was given a null entry pointer");
        *aEntry = nullptr;
        // With three entries, index 3 or -1 fails, and the message reads "has no entry at index 3
        // (it has 3)".
        if (aIndex < 0 || aIndex >= static_cast<int64_t>(mEntries.size()))
            return mNode->Error(KY_NOT_FOUND, "has no entry at index " + std::to_string(aIndex) +
                                                  " (it has " + std::to_string(mEntries.size()) + ")");
        *aEntry = mEntries[static_cast<size_t>(aIndex)].get();
        return KyResult();
    });
}

KyResult KyGenEnum::GetEntryByValue(int64_t aValue, const KyGenEnumEntry **aEntry) const
{
    return mCore->Hold([&] {
        if (!aEntry)
            return mNode->Error(KY_INVALID_PARAMETER, "was given a null entry pointer");
        *aEntry = nullptr;
        auto &entries = Enum(mNode).Entries();
        for (size_t k = 0; k < entries.size(); ++k) {
            // If several entries share a value, the lowest-indexed one is returned.
            if (entries[k]->Value() == aValue) {
                *aEntry = mEntries[k].get();
                return KyResult();
            }
        }
        return mNode->Error(KY_NOT_FOUND, "has no entry with the value " + std::to_string(aValue));
    });
}

KyResult KyGenEnum::GetValue(KyString &aValue) const
{
    return mCore->Read([&] {
        std::string text;
        KyResult r = ky::gc::CheckedGetString(*mNode, text);
        // The caller's string is changed only on success.
        if (r.IsOK())
            aValue = KyString(text);
        return r;
    });
}

KyResult KyGenEnum::GetValue(int64_t &aValue) const
{
    return mCore->Read([&] { return ky::gc::CheckedGetInt(*mNode, aValue); });
}
