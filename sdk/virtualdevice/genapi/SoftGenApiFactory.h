// SoftGenApiFactory: the GenApi factory a software device hands to its event sinks during Start.
// Records the attributes of the next feature, and on each Create* checks them and adds the
// feature to its own table (rendered after the device's tables). Overrides change the device's
// own tables in place.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ky/ObjectEnds.h"
#include "ky/virtualdevice/IKyGenApiFactory.h"
#include "genapi/SoftFeatureTable.h"

namespace ky::soft {

// Collects one feature at a time and turns it into a table entry. The Set*, Add* and Map* calls
// only record attributes, in mNext, mMapping and the separate enum and lock members; nothing is
// checked until a Create* call, which checks them against the register it is given and places the
// feature in mTable. So every attribute of a feature must be given before its Create*, and an
// attribute set twice keeps the last value. The Set*For calls work differently: they look up an
// existing feature by name and change one reference field of it in place, leaving the pending
// attributes alone.
class SoftGenApiFactory : public IKyGenApiFactory
{
public:
    // The device's tables that overrides may change; they must outlive the factory.
    explicit SoftGenApiFactory(std::vector<SoftFeatureTable *> deviceTables);
    // Handed to a callback and valid only during it: the program's objects on it end with it.
    ~SoftGenApiFactory() override
    {
        // Announced as the interface pointer, the type and address under which callbacks received
        // the factory, so anything recorded against that pointer is matched when the factory ends.
        ky::base::ObjectEnds::Announce(static_cast<const IKyGenApiFactory *>(this),
                                       ky::base::ObjectEnds::Cause::CallbackReturned);
    }

    // A reference into this factory's own member, so it is valid only as long as the factory is.
    const SoftFeatureTable &Table() const { return mTable; }

    // Recording only: the name is not checked here, and a second SetName before the next Create*
    // replaces the first.
    void SetName(const KyString &aName) override { mNext.name = aName.str(); }
    void SetDisplayName(const KyString &aDisplayName) override { mNext.displayName = aDisplayName.str(); }
    void SetCategory(const KyString &aCategory) override { mNext.category = aCategory.str(); }
    void SetCategory(const KyString &aCategory, const KyString &aSubCategory) override
    {
        // The two parts are joined by one backslash, so "Acquisition" and "Trigger" give
        // "Acquisition\Trigger".
        mNext.category = aCategory.str() + "\\" + aSubCategory.str();
    }
    void SetDescription(const KyString &aDescription) override { mNext.description = aDescription.str(); }
    void SetToolTip(const KyString &aToolTip) override { mNext.toolTip = aToolTip.str(); }
    // Kept apart from mNext, like representation, visibility, cache, namespace and the lock flag;
    // it stays pending until a Create* uses it.
    void SetAccessMode(KyGenAccessMode aAccessMode) override { mAccess = aAccessMode; }
    void SetRepresentation(KyGenRepresentation aRepresentation) override
    {
        mRepresentation = aRepresentation;
    }
    void SetVisibility(KyGenVisibility aVisibility) override { mVisibility = aVisibility; }
    void SetCachable(KyGenCache aCache) override { mCache = aCache; }
    void SetPollingTime(uint32_t aPollingTime) override { mNext.pollingTime = aPollingTime; }
    void SetNameSpace(KyGenNameSpace aNameSpace) override { mNameSpace = aNameSpace; }
    void SetTLLocked(bool aLocked) override { mTLLocked = aLocked; }
    void SetStreamable(bool aStreamable) override { mNext.streamable = aStreamable; }
    void SetUnit(const KyString &aUnit) override { mNext.unit = aUnit.str(); }
    void SetPValue(const KyString &aFeatureName) override { mNext.pValue = aFeatureName.str(); }
    void SetPIsAvailable(const KyString &aFeatureName) override { mNext.pIsAvailable = aFeatureName.str(); }
    void SetPIsLocked(const KyString &aFeatureName) override { mNext.pIsLocked = aFeatureName.str(); }
    // Fills mMapping for the pending feature rather than adding a feature of its own.
    void MapChunk(uint32_t aChunkID, uint32_t aAddress, size_t aLength, KyGenEndianness aEndianness) override;
    void MapEvent(uint32_t aEventID, uint32_t aAddress, size_t aLength, KyGenEndianness aEndianness,
                  bool aAdjustAddress) override;
    // Appends, so repeated calls build a list; this call does not reject a name given twice.
    void AddSelected(const KyString &aFeatureName) override { mNext.selected.push_back(aFeatureName.str()); }
    void AddInvalidator(const KyString &aFeatureName) override
    {
        mNext.invalidators.push_back(aFeatureName.str());
    }
    void AddEnumEntry(const KyString &aName, uint32_t aValue) override;
    void AddEnumEntry(const KyString &aName, uint32_t aValue, const KyString &aDisplayName,
                      KyGenNameSpace aNameSpace) override;
    void AddVariable(const KyString &aFeatureName) override;

    KyResult CreateInteger(IKyRegister *aRegister, int64_t aMin, int64_t aMax, int64_t aInc) override;
    KyResult CreateInteger(IKyRegister *aRegister) override;
    KyResult CreateFloat(IKyRegister *aRegister, double aMin, double aMax) override;
    KyResult CreateFloat(IKyRegister *aRegister) override;
    KyResult CreateString(IKyRegister *aRegister) override;
    KyResult CreateRegister(IKyRegister *aRegister) override;
    KyResult CreateBoolean(IKyRegister *aRegister) override;
    KyResult CreateCommand(IKyRegister *aRegister) override;
    KyResult CreateEnum(IKyRegister *aRegister) override;
    KyResult CreateIntSwissKnife(const KyString &aFormula) override;
    KyResult CreateFloatSwissKnife(const KyString &aFormula) override;
    KyResult CreateIntConverter(const KyString &aValueFeatureName, const KyString &aFromFormula,
                                const KyString &aToFormula) override
    {
        // Both converter kinds share Convert; only the kind passed differs, IntConverter here and
        // Converter for the float one.
        return Convert(SoftFeatureKind::IntConverter, aValueFeatureName, aFromFormula, aToFormula);
    }
    KyResult CreateFloatConverter(const KyString &aValueFeatureName, const KyString &aFromFormula,
                                  const KyString &aToFormula) override
    {
        return Convert(SoftFeatureKind::Converter, aValueFeatureName, aFromFormula, aToFormula);
    }
    KyResult AddInvalidatorTo(const KyString &aStandardFeatureName,
                              const KyString &aInvalidatorFeatureName) override;
    KyResult SetPIsAvailableFor(const KyString &aStandardFeatureName, const KyString &aName) override
    {
        // The member pointer picks which string field of the found feature is set; all Set*For
        // calls below share this path and differ only in that field.
        return Override(aStandardFeatureName, aName, &SoftFeature::pIsAvailable);
    }
    // Takes a third name because it changes an entry of an enumeration rather than a field of the
    // feature itself.
    KyResult SetPIsAvailableForEnumEntry(const KyString &aStandardFeatureName, const KyString &aEnumEntryName,
                                         const KyString &aPIsAvailableFeatureName) override;
    KyResult SetPIsLockedFor(const KyString &aStandardFeatureName, const KyString &aName) override
    {
        return Override(aStandardFeatureName, aName, &SoftFeature::pIsLocked);
    }
    KyResult SetPValueFor(const KyString &aStandardFeatureName, const KyString &aName) override
    {
        return Override(aStandardFeatureName, aName, &SoftFeature::pValue);
    }
    KyResult SetPMinFor(const KyString &aStandardFeatureName, const KyString &aName) override
    {
        return Override(aStandardFeatureName, aName, &SoftFeature::pMin);
    }
    KyResult SetPMaxFor(const KyString &aStandardFeatureName, const KyString &aName) override
    {
        return Override(aStandardFeatureName, aName, &SoftFeature::pMax);
    }
    KyResult SetPIncFor(const KyString &aStandardFeatureName, const KyString &aName) override
    {
        return Override(aStandardFeatureName, aName, &SoftFeature::pInc);
    }
    // Unlike SetPMinFor, these record on the pending feature and take effect only at its Create*.
    void SetPMin(const KyString &aFeatureName) override { mNext.pMin = aFeatureName.str(); }
    void SetPMax(const KyString &aFeatureName) override { mNext.pMax = aFeatureName.str(); }
    void SetPInc(const KyString &aFeatureName) override { mNext.pInc = aFeatureName.str(); }

private:
    // The chunk or event mapping given for the pending feature; set tells whether MapChunk or
    // MapEvent was called at all, and event tells which of the two.
    struct Mapping
    {
        bool set = false;
        bool event = false;
        uint32_t id = 0;
        uint32_t address = 0;
        size_t length = 0;
        // Little-endian unless the mapping call asks otherwise.
        bool littleEndian = true;
    };

    // Checks the pending attributes for a feature of that kind, adds it, and resets them.
    KyResult Create(SoftFeatureKind kind, IKyRegister *reg);
    // The value feature and both formulas are passed on as names and text.
    KyResult Convert(SoftFeatureKind kind, const KyString &value, const KyString &from, const KyString &to);
    KyResult Check(SoftFeature &feature, IKyRegister *reg);
    KyResult Place(SoftFeature &feature, IKyRegister *reg);
    void Reset();
    // A feature of the device's tables or of this factory, or null.
    SoftFeature *Find(const std::string &name);
    // Shared by the Set*For calls: finds the target via Target, then writes the reference name
    // into the chosen field.
    KyResult Override(const KyString &feature, const KyString &reference, std::string SoftFeature::*field);
    // The feature to change, after checking the name of the feature that will refer to it.
    KyResult Target(const KyString &feature, const KyString &reference, SoftFeature *&target);

    // Not owned: these point at the device's tables, which overrides change directly.
    std::vector<SoftFeatureTable *> mDeviceTables;
    SoftFeatureTable mTable;
    std::set<std::string> mNames;

    SoftFeature mNext;
    Mapping mMapping;
    // The starting values of a fresh factory: access undefined, visibility beginner, no caching,
    // custom namespace, not locked.
    KyGenAccessMode mAccess = KyGenAccessModeUndefined;
    KyGenRepresentation mRepresentation = KyGenRepresentationUndefined;
    KyGenVisibility mVisibility = KyGenVisibilityBeginner;
    KyGenCache mCache = KyGenCacheNone;
    KyGenNameSpace mNameSpace = KyGenNameSpaceCustom;
    bool mTLLocked = false;
    std::string mRangeError;  // constant bounds given to the creation call that make no range
};

}  // namespace ky::soft
