/*
 * Base of the typed feature wrappers: it answers the questions common to all node kinds from the
 * wrapped node, each inside a call of the shared ArrayCore. Fixed properties go through Constant,
 * state that can change (access mode, cache, implemented) goes through Read, and writes of the
 * value as text go through Change. It also keeps the list of event sinks and the flag that
 * silences their notification, both read and changed inside Read like the node reads.
 */
#include "ky/genicam/KyGenParameter.h"

#include <algorithm>

#include "ArrayCore.h"
#include "ky/genicam/KyGenParameterList.h"
#include "ValueAccess.h"

using ky::gc::ArrayCore;
using ky::gc::Interface;

KyGenParameter::KyGenParameter(ArrayCore *aCore, ky::gc::Node *aNode) : mCore(aCore), mNode(aNode) { }
KyGenParameter::~KyGenParameter() = default;

KyResult KyGenParameter::GetName(KyString &aName) const
{
    return mCore->Constant(aName, [&] { return KyString(mNode->Name()); });
}
KyResult KyGenParameter::GetToolTip(KyString &aToolTip) const
{
    return mCore->Constant(aToolTip, [&] { return KyString(mNode->ToolTip()); });
}
KyResult KyGenParameter::GetDescription(KyString &aDescription) const
{
    return mCore->Constant(aDescription, [&] { return KyString(mNode->Description()); });
}
KyResult KyGenParameter::GetDisplayName(KyString &aDisplayName) const
{
    return mCore->Constant(aDisplayName, [&] { return KyString(mNode->DisplayName()); });
}
KyResult KyGenParameter::GetCategory(KyString &aCategory) const
{
    // The category comes from the core's own record, not from the node.
    return mCore->Constant(aCategory, [&] { return KyString(mCore->CategoryOf(mNode)); });
}

KyResult KyGenParameter::GetType(KyGenType &aType) const
{
    return mCore->Hold([&] {
        // Any node kind outside the seven listed reports KyGenTypeUndefined and still succeeds.
        switch (mNode->Kind()) {
        case Interface::Integer:
            aType = KyGenTypeInteger;
            break;
        case Interface::Float:
            aType = KyGenTypeFloat;
            break;
        case Interface::Boolean:
            aType = KyGenTypeBoolean;
            break;
        case Interface::Command:
            aType = KyGenTypeCommand;
            break;
        case Interface::Enumeration:
            aType = KyGenTypeEnum;
            break;
        case Interface::String:
            aType = KyGenTypeString;
            break;
        case Interface::Register:
            aType = KyGenTypeRegister;
            break;
        default:
            aType = KyGenTypeUndefined;
            break;
        }
        return KyResult();
    });
}

KyResult KyGenParameter::GetNameSpace(KyGenNameSpace &aNameSpace) const
{
    return mCore->Constant(aNameSpace, [&] { return mNode->NameSpace(); });
}

KyResult KyGenParameter::GetVisibility(KyGenVisibility &aVisibility) const
{
    return mCore->Constant(aVisibility, [&] { return mNode->Visibility(); });
}

KyResult KyGenParameter::IsVisible(KyGenVisibility aVisibility, bool &aVisible) const
{
    // A node whose level casts to 1 is visible when asked for 1 or 2 and hidden for 0.
    return mCore->Constant(aVisible, [&] {
        return static_cast<int32_t>(mNode->Visibility()) <= static_cast<int32_t>(aVisibility);
    });
}

KyResult KyGenParameter::IsValueCached(bool &aCached) const
{
    return mCore->Read([&] {
        aCached = mNode->IsValueCached();
        return KyResult();
    });
}

// Persistent is answered exactly as streamable.
KyResult KyGenParameter::IsPersistent(bool &aPersistent) const { return IsStreamable(aPersistent); }

KyResult KyGenParameter::IsStreamable(bool &aStreamable) const
{
    return mCore->Constant(aStreamable, [&] { return mNode->Streamable(); });
}

KyResult KyGenParameter::IsImplemented(bool &aImplemented) const
{
    return mCore->Read([&] { return mNode->IsImplemented(aImplemented); });
}

KyResult KyGenParameter::IsAvailable(bool &aAvailable) const
{
    return mCore->Read([&] {
        KyGenAccessMode mode;
        KyResult r = mNode->GetAccessMode(mode);
        // Every mode except NotAvailable and NotImplemented counts as available; a failed read
        // yields false together with the error.
        aAvailable = r.IsOK() && mode != KyGenAccessModeNotAvailable && mode != KyGenAccessModeNotImplemented;
        return r;
    });
}

KyResult KyGenParameter::IsWritable(bool &aWritable) const
{
    return mCore->Read([&] {
        KyGenAccessMode mode;
        KyResult r = mNode->GetAccessMode(mode);
        // Only ReadWrite and WriteOnly count as writable; the result is false when the mode could
        // not be read.
        aWritable = r.IsOK() && (mode == KyGenAccessModeReadWrite || mode == KyGenAccessModeWriteOnly);
        return r;
    });
}

KyResult KyGenParameter::IsReadable(bool &aReadable) const
{
    return mCore->Read([&] {
        KyGenAccessMode mode;
        KyResult r = mNode->GetAccessMode(mode);
        // Only ReadWrite and ReadOnly count as readable, and the result is false on a failed read.
        aReadable = r.IsOK() && (mode == KyGenAccessModeReadWrite || mode == KyGenAccessModeReadOnly);
        return r;
    });
}

KyResult KyGenParameter::IsSelector(bool &aSelector) const
{
    // A selector is a node that selects at least one other; an empty Selected() list means it is
    // not one.
    return mCore->Constant(aSelector, [&] { return !mNode->Selected().empty(); });
}

KyResult KyGenParameter::GetSelectedParameters(KyGenParameterList &aList) const
{
    return mCore->Hold([&] { return ky::gc::AddFeatures(mNode->Selected(), aList); });
}

KyResult KyGenParameter::GetSelectingParameters(KyGenParameterList &aList) const
{
    return mCore->Hold([&] { return ky::gc::AddFeatures(mNode->Selecting(), aList); });
}

KyResult KyGenParameter::RegisterEventSink(KyGenEventSink *aEventSink)
{
    return mCore->Read([&] {
        if (!aEventSink)
            return KyResult(KY_INVALID_PARAMETER,
                            KyString(mNode->Prefix() + "cannot register a null event sink"));
        // Registering the same sink twice keeps one entry, so a single Unregister removes it.
        if (std::find(mSinks.begin(), mSinks.end(), aEventSink) == mSinks.end())
            mSinks.push_back(aEventSink);
        return KyResult();
    });
}

KyResult KyGenParameter::UnregisterEventSink(KyGenEventSink *aEventSink)
{
    return mCore->Read([&] {
        auto it = std::find(mSinks.begin(), mSinks.end(), aEventSink);
        if (it == mSinks.end())
            return KyResult(KY_NOT_FOUND, KyString(mNode->Prefix() + "has no such event sink registered"));
        // Only the single matching entry is erased; a sink that was never registered gets
        // NOT_FOUND.
        mSinks.erase(it);
        return KyResult();
    });
}

std::vector<KyGenEventSink *> KyGenParameter::SinksToNotify() const
{
    // Returns a copy of the list, or an empty one while updates are disabled; disabling updates
    // drops no registration.
    return mUpdatesEnabled ? mSinks : std::vector<KyGenEventSink *>();
}

bool KyGenParameter::GetUpdatesEnabled()
{
    // Starts true, so true is reported if Read does not run the lambda.
    bool enabled = true;
    (void)mCore->Read([&] {  // the function cannot fail
        enabled = mUpdatesEnabled;
        return KyResult();
    });
    return enabled;
}

void KyGenParameter::SetUpdatesEnabled(bool aEnabled)
{
    (void)mCore->Read([&] {  // the function cannot fail
        mUpdatesEnabled = aEnabled;
        return KyResult();
    });
}

KY_GENAPI_NS::INode *KyGenParameter::GetNode() { return mNode; }

KyResult KyGenParameter::ToString(KyString &aValue) const
{
    return mCore->Read([&] {
        std::string text;
        KyResult r = ky::gc::ValueToText(*mNode, text);
        // The caller's string is changed only when the conversion succeeded.
        if (r.IsOK())
            aValue = KyString(text);
        return r;
    });
}

KyResult KyGenParameter::FromString(const KyString &aValue)
{
    // Parsing and writing both happen inside Change, as every write of the value does.
    return mCore->Change([&] { return ky::gc::ValueFromText(*mNode, aValue.str()); });
}
