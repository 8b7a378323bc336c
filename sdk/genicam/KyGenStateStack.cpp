/*
 * Records features' values before changing them and restores them when the stack is destroyed.
 * Each Set call goes through Push, which saves a readable feature's value as text and then applies
 * the change. The destructor writes the saved texts back in reverse order. The stack borrows the
 * parameter array and reaches into its core, so the array must outlive it.
 */
#include "ky/genicam/KyGenStateStack.h"

#include <string>

#include "ArrayCore.h"
#include "GenICamLog.h"
#include "ky/genicam/KyGenParameterArray.h"

KyGenStateStack::KyGenStateStack(KyGenParameterArray *aParameters) : mParameters(aParameters) { }

KyGenStateStack::~KyGenStateStack()
{
    if (!mParameters)
        return;
    // Reverse order undoes the latest change first: setting Gain from 1 to 2 and then from 2 to 3
    // saves "1" and "2"; restoring writes "2" and then "1", ending at 1.
    for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
        const KyResult r = mParameters->mCore->Hold([&] {
            KyGenParameter *p = mParameters->mCore->Feature(it->first.str());
            // A name that Feature no longer finds is skipped and counts as restored.
            return p ? p->FromString(it->second) : KyResult();
        });
        // A failed restore is only logged as a warning; the remaining entries are still tried.
        if (r.IsFailure()) {
            const std::string message = "[" + it->first.str() + "] not restored to " + it->second.str() +
                                        ": " + r.GetDescription().str();
            ky::gc::GenICamLog().LogWarning(__FILE__, __LINE__, "KyGenStateStack", message.c_str());
        }
    }
}

// Records the current value as text, then makes the change; only a change that took is kept.
template <typename Change>
KyResult KyGenStateStack::Push(const KyString &aName, Change change)
{
    if (!mParameters)
        return KyResult(KY_INVALID_PARAMETER, KyString("the state stack has no parameter array"));
    // Found, read and changed in one call of the array: a reload in between would free it.
    return mParameters->mCore->Hold([&] {
        KyGenParameter *p = mParameters->mCore->Feature(aName.str());
        if (!p)
            return KyResult(KY_NOT_FOUND, KyString("[" + aName.str() + "] no such feature"));
        KyString before;
        bool readable = false;
        // A feature whose access cannot be told counts as unreadable: there is nothing to restore.
        (void)p->IsReadable(readable);
        // If reading the old text fails, the change is not made.
        KyResult r = readable ? p->ToString(before) : KyResult();
        if (r.IsOK())
            r = change();
        // A failed change saves nothing; an unreadable feature is changed but never restored.
        if (r.IsOK() && readable)
            mSaved.emplace_back(aName, before);
        return r;
    });
}

KyResult KyGenStateStack::SetIntegerValue(const KyString &aName, int64_t aValue)
{
    return Push(aName, [&] { return mParameters->SetIntegerValue(aName, aValue); });
}

KyResult KyGenStateStack::SetFloatValue(const KyString &aName, double aValue)
{
    return Push(aName, [&] { return mParameters->SetFloatValue(aName, aValue); });
}

KyResult KyGenStateStack::SetEnumValue(const KyString &aName, const KyString &aValue)
{
    return Push(aName, [&] { return mParameters->SetEnumValue(aName, aValue); });
}

KyResult KyGenStateStack::SetEnumValue(const KyString &aName, int64_t aValue)
{
    return Push(aName, [&] { return mParameters->SetEnumValue(aName, aValue); });
}

KyResult KyGenStateStack::SetBooleanValue(const KyString &aName, bool aValue)
{
    return Push(aName, [&] { return mParameters->SetBooleanValue(aName, aValue); });
}

KyResult KyGenStateStack::SetStringValue(const KyString &aName, const KyString &aValue)
{
    return Push(aName, [&] { return mParameters->SetStringValue(aName, aValue); });
}
