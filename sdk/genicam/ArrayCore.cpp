#include "ArrayCore.h"

#include "ky/genicam/KyGenBoolean.h"
#include "ky/genicam/KyGenCommand.h"
#include "ky/genicam/KyGenEnum.h"
#include "ky/genicam/KyGenFloat.h"
#include "ky/genicam/KyGenInteger.h"
#include "ky/genicam/KyGenRegister.h"
#include "ky/genicam/KyGenString.h"
#include "ky/ObjectEnds.h"
#include "nodes/Category.h"

namespace ky::gc {

ArrayCore::ArrayCore() = default;
ArrayCore::~ArrayCore() = default;

KyGenParameter *ArrayCore::MakeFeature(Node &node)
{
    std::unique_ptr<KyGenParameter> p;
    switch (node.Kind()) {
    case Interface::Integer:
        p = std::unique_ptr<KyGenParameter>(new KyGenInteger(this, &node));
        break;
    case Interface::Float:
        p = std::unique_ptr<KyGenParameter>(new KyGenFloat(this, &node));
        break;
    case Interface::Boolean:
        p = std::unique_ptr<KyGenParameter>(new KyGenBoolean(this, &node));
        break;
    case Interface::Command:
        p = std::unique_ptr<KyGenParameter>(new KyGenCommand(this, &node));
        break;
    case Interface::Enumeration:
        p = std::unique_ptr<KyGenParameter>(new KyGenEnum(this, &node));
        break;
    case Interface::String:
        p = std::unique_ptr<KyGenParameter>(new KyGenString(this, &node));
        break;
    case Interface::Register:
        p = std::unique_ptr<KyGenParameter>(new KyGenRegister(this, &node));
        break;
    default:
        return nullptr;
    }
    node.SetFeature(p.get());
    mFeatureByName[node.Name()] = p.get();
    mFeatures.push_back(std::move(p));
    return mFeatures.back().get();
}

void ArrayCore::AnnounceEnd(const std::vector<std::unique_ptr<KyGenParameter>> &features,
                            const std::vector<std::unique_ptr<KyGenCategory>> &categories)
{
    using ky::base::ObjectEnds;
    if (!ObjectEnds::Watched())
        return;
    std::vector<const void *> ended;
    for (const auto &feature : features) {
        ended.push_back(feature.get());
        if (auto *enumeration = dynamic_cast<const KyGenEnum *>(feature.get()))
            for (const auto &entry : enumeration->mEntries)
                ended.push_back(entry.get());
    }
    for (const auto &category : categories)
        ended.push_back(category.get());
    ObjectEnds::Announce(ended.data(), ended.size(), ObjectEnds::Cause::NodeMapReloaded);
}

KyResult ArrayCore::Load(const std::string &xml, IKyGenPort *port)
{
    std::unique_lock<std::recursive_mutex> lock(mMap.Mutex());
    // The features go out of reach first; their end is announced with the lock let go, because
    // the announcement waits for the calls in progress on them, which may wait for this lock.
    // Their nodes stay until then.
    std::vector<std::unique_ptr<KyGenParameter>> features;
    std::vector<std::unique_ptr<KyGenCategory>> categories;
    features.swap(mFeatures);
    categories.swap(mCategories);
    mFeatureByName.clear();
    mCategoryByName.clear();
    mCategoryOf.clear();
    mLoaded = false;
    if (!features.empty() || !categories.empty()) {
        lock.unlock();
        AnnounceEnd(features, categories);
        lock.lock();
    }
    features.clear();
    categories.clear();
    auto load = [&]() { return mMap.Load(xml, port); };
    KyResult r = Guard(load);
    if (!r.IsOK()) {
        mMap.Clear();
        return r;
    }
    for (auto &node : mMap.Nodes()) {
        if (auto *category = dynamic_cast<ky::gc::Category *>(node.get())) {
            mCategories.push_back(std::unique_ptr<KyGenCategory>(new KyGenCategory(this, category)));
            mCategoryByName[category->Name()] = mCategories.back().get();
            for (Node *f : category->Features())
                mCategoryOf.emplace(f, category->Name());
        } else {
            MakeFeature(*node);
        }
    }
    mLoaded = true;
    return r;
}

KyGenParameter *ArrayCore::Feature(const std::string &name) const
{
    auto it = mFeatureByName.find(name);
    return it == mFeatureByName.end() ? nullptr : it->second;
}

KyGenCategory *ArrayCore::Category(const std::string &name) const
{
    auto it = mCategoryByName.find(name);
    return it == mCategoryByName.end() ? nullptr : it->second;
}

std::string ArrayCore::CategoryOf(const Node *node) const
{
    auto it = mCategoryOf.find(node);
    return it == mCategoryOf.end() ? std::string() : it->second;
}

ArrayCore::Announcements ArrayCore::Collect(const std::vector<Node *> &nodes) const
{
    Announcements out;
    for (Node *n : nodes) {
        KyGenParameter *p = n->Feature();
        if (!p)
            continue;
        std::vector<KyGenEventSink *> sinks = p->SinksToNotify();
        if (!sinks.empty())
            out.emplace_back(p, std::move(sinks));
    }
    return out;
}

void ArrayCore::Announce(const Announcements &pending)
{
    for (const auto &announcement : pending) {
        KyGenParameter *parameter = announcement.first;
        for (KyGenEventSink *sink : announcement.second) {
            // A sink's failure is its own; the other sinks are still told.
            ky::base::Guarded(GenICamLog(), "KyGenEventSink::OnParameterUpdate",
                              [&] { sink->OnParameterUpdate(parameter); });
        }
    }
}

void ArrayCore::AnnounceChanged(const std::vector<Node *> &changed)
{
    Announcements pending;
    {
        std::lock_guard<std::recursive_mutex> lock(mMap.Mutex());
        pending = Collect(mMap.Affected(changed));
    }
    Announce(pending);
}

}  // namespace ky::gc
