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

KyResult AddFeatures(const std::vector<Node *> &nodes, KyGenParameterList &list)
{
    for (Node *n : nodes)
        if (n->Feature())
            list.Add(n->Feature());
    return KyResult();
}

ArrayCore::ArrayCore() = default;

ArrayCore::~ArrayCore()
{
    // The objects go with the array, after the calls in progress on them (not announced: an
    // object handed out is borrowed from its array, whose holder keeps it). A call on this
    // thread (a sink that deletes the array) is not waited for: it cannot return while its
    // thread waits.
    std::lock_guard<std::mutex> loading(mLoading);
    mCalls.End();
    mCalls.WaitForCalls();
}

KyResult ArrayCore::Ended()
{
    return KyResult(KY_STATE_ERROR, KyString("the GenICam features ended: their device connected again "
                                             "(they are made anew) or their parameter array went"));
}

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

void ArrayCore::AnnounceEnd() const
{
    using ky::base::ObjectEnds;
    if (!ObjectEnds::Watched())
        return;
    std::vector<const void *> ended;
    for (const auto &feature : mFeatures) {
        ended.push_back(feature.get());
        if (auto *enumeration = dynamic_cast<const KyGenEnum *>(feature.get()))
            for (const auto &entry : enumeration->mEntries)
                ended.push_back(entry.get());
    }
    for (const auto &category : mCategories)
        ended.push_back(category.get());
    ObjectEnds::Announce(ended.data(), ended.size(), ObjectEnds::Cause::NodeMapReloaded);
}

void ArrayCore::EndObjects()
{
    mCalls.End();
    // No lock of the array is held here: the hook may wait for its own calls on the objects, which
    // are refused from now on or return.
    AnnounceEnd();
    // Told, since the wait lasts as long as those calls take: a call that waits for this thread
    // (an update callback that waits for it) never returns.
    if (mCalls.CallsElsewhere() != 0)
        GenICamLog().LogInfo(__FILE__, __LINE__, "ArrayCore::Load",
                             "[KyGenParameterArray::Load] waits for the calls in progress on the features "
                             "before it frees them");
    mCalls.WaitForCalls();
}

KyResult ArrayCore::Load(const std::string &xml, IKyGenPort *port)
{
    if (mCalls.CallsOnThisThread() != 0)
        return KyResult(KY_STATE_ERROR, KyString("the GenICam features cannot be loaded anew from inside a "
                                                 "call on them (an update callback, a port)"));
    std::lock_guard<std::mutex> loading(mLoading);
    EndObjects();
    struct Reopen
    {
        CallGate &gate;
        ~Reopen() { gate.Reopen(); }
    } reopen{mCalls};
    std::lock_guard<std::recursive_mutex> lock(mMap.Mutex());
    mFeatures.clear();
    mFeatureByName.clear();
    mCategories.clear();
    mCategoryByName.clear();
    mCategoryOf.clear();
    mLoaded = false;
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
