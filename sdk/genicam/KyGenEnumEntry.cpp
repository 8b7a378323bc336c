/*
 * Exposes one entry of an enumeration, answering from the entry node inside calls of the array the
 * enumeration was loaded into.
 */
#include "ky/genicam/KyGenEnumEntry.h"

#include "ArrayCore.h"
#include "nodes/EnumEntry.h"

KyGenEnumEntry::KyGenEnumEntry(ky::gc::ArrayCore *aCore, ky::gc::EnumEntry *aEntry)
    : mCore(aCore), mEntry(aEntry)
{ }

KyResult KyGenEnumEntry::GetValue(int64_t &aValue) const
{
    return mCore->Constant(aValue, [&] { return mEntry->Value(); });
}

KyResult KyGenEnumEntry::GetName(KyString &aName) const
{
    // Gives the symbolic name, one of the two forms that KyGenEnum::GetEntryByName accepts, rather
    // than Name().
    return mCore->Constant(aName, [&] { return KyString(mEntry->Symbolic()); });
}

KyResult KyGenEnumEntry::GetToolTip(KyString &aToolTip) const
{
    return mCore->Constant(aToolTip, [&] { return KyString(mEntry->ToolTip()); });
}

KyResult KyGenEnumEntry::GetDescription(KyString &aDescription) const
{
    return mCore->Constant(aDescription, [&] { return KyString(mEntry->Description()); });
}

KyResult KyGenEnumEntry::GetVisibility(KyGenVisibility &aVisibility) const
{
    return mCore->Constant(aVisibility, [&] { return mEntry->Visibility(); });
}

KyResult KyGenEnumEntry::GetDisplayName(KyString &aDisplayName) const
{
    return mCore->Constant(aDisplayName, [&] { return KyString(mEntry->DisplayName()); });
}

KyResult KyGenEnumEntry::GetNameSpace(KyGenNameSpace &aNameSpace) const
{
    return mCore->Constant(aNameSpace, [&] { return mEntry->NameSpace(); });
}

KyResult KyGenEnumEntry::IsVisible(KyGenVisibility aVisibility, bool &aVisible) const
{
    // A lower or equal level is visible: an entry whose level casts to 2 is hidden when asked for
    // 1.
    return mCore->Constant(aVisible, [&] {
        return static_cast<int32_t>(mEntry->Visibility()) <= static_cast<int32_t>(aVisibility);
    });
}

// Availability is read from other nodes: under the array's lock, as every node read.
KyResult KyGenEnumEntry::IsAvailable(bool &aAvailable) const
{
    return mCore->Read([&] {
        bool implemented = false;
        // Implemented is read first; if that read fails, IsAvailable is skipped and the error is
        // returned.
        KyResult r = mEntry->IsImplemented(implemented);
        if (r.IsOK())
            r = mEntry->IsAvailable(aAvailable);
        // The check short-circuits, so aAvailable is false whenever r failed; otherwise it is true
        // only when the entry is both implemented and available.
        aAvailable = r.IsOK() && implemented && aAvailable;
        return r;
    });
}
