/*
 * Exposes one category node of a loaded array. Every getter runs inside a call of the shared
 * ArrayCore: fixed texts and levels go through Constant, which hands the lambda's result to the
 * out parameter, the implemented state goes through Read, and the feature list goes through Hold.
 */
#include "ky/genicam/KyGenCategory.h"

#include "ArrayCore.h"
#include "ky/genicam/KyGenParameterList.h"
#include "nodes/Category.h"

KyGenCategory::KyGenCategory(ky::gc::ArrayCore *aCore, ky::gc::Category *aCategory)
    : mCore(aCore), mCategory(aCategory)
{ }

KyResult KyGenCategory::GetName(KyString &aName) const
{
    return mCore->Constant(aName, [&] { return KyString(mCategory->Name()); });
}

KyResult KyGenCategory::GetToolTip(KyString &aToolTip) const
{
    return mCore->Constant(aToolTip, [&] { return KyString(mCategory->ToolTip()); });
}

KyResult KyGenCategory::GetDescription(KyString &aDescription) const
{
    return mCore->Constant(aDescription, [&] { return KyString(mCategory->Description()); });
}

KyResult KyGenCategory::GetDisplayName(KyString &aDisplayName) const
{
    return mCore->Constant(aDisplayName, [&] { return KyString(mCategory->DisplayName()); });
}

KyResult KyGenCategory::GetNameSpace(KyGenNameSpace &aNameSpace) const
{
    return mCore->Constant(aNameSpace, [&] { return mCategory->NameSpace(); });
}

KyResult KyGenCategory::GetVisibility(KyGenVisibility &aVisibility) const
{
    return mCore->Constant(aVisibility, [&] { return mCategory->Visibility(); });
}

// Levels are compared as integers: a category whose level casts to 1 is visible when asked for 1
// or 2 and hidden when asked for 0.
KyResult KyGenCategory::IsVisible(KyGenVisibility aVisibility, bool &aVisible) const
{
    return mCore->Constant(aVisible, [&] {
        return static_cast<int32_t>(mCategory->Visibility()) <= static_cast<int32_t>(aVisibility);
    });
}

KyResult KyGenCategory::IsImplemented(bool &aImplemented) const
{
    return mCore->Read([&] { return mCategory->IsImplemented(aImplemented); });
}

KY_GENAPI_NS::INode *KyGenCategory::GetNode() { return mCategory; }

KyResult KyGenCategory::GetParameters(KyGenParameterList &aList) const
{
    // AddFeatures fills the caller's list from the category's features while the array call is
    // held, so no reload frees them during the walk.
    return mCore->Hold([&] { return ky::gc::AddFeatures(mCategory->Features(), aList); });
}
