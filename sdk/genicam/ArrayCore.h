// ArrayCore: the inside of a KyGenParameterArray: the node map, the public objects made
// for its nodes, and the one place where calls lock the map and updates are announced.
//
// The features, entries and categories end when the map is loaded anew or the array goes; every
// call on them (and every call of the array that looks one up) is a call of the gate (CallGate)
// for its whole length, so that Load and the destructor end them, tell the SDK's hook and wait
// for the calls in progress before they free them. The lookups by name read the tables without
// the map's lock: the tables change only while the gate is ended and no call is in progress.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ky/genicam/KyGenCategory.h"
#include "ky/genicam/KyGenEventSink.h"
#include "ky/genicam/KyGenParameter.h"
#include "ky/genicam/KyGenParameterList.h"
#include "GenICamLog.h"
#include "CallGate.h"
#include "ky/Guarded.h"
#include "NodeMap.h"

namespace ky::gc {

// Adds the features made for the nodes to the list (nodes without one are left out).
KyResult AddFeatures(const std::vector<Node *> &nodes, KyGenParameterList &list);

class ArrayCore
{
public:
    ArrayCore();
    ~ArrayCore();

    // Ends the objects made for the old nodes (refused from inside a call on them: it would wait
    // for itself), then loads the new ones. See KyGenParameterArray::Load.
    KyResult Load(const std::string &xml, IKyGenPort *port);
    bool Loaded() const { return mLoaded; }
    NodeMap &Map() { return mMap; }

    const std::vector<std::unique_ptr<KyGenParameter>> &Features() const { return mFeatures; }
    KyGenParameter *Feature(const std::string &name) const;
    const std::vector<std::unique_ptr<KyGenCategory>> &Categories() const { return mCategories; }
    KyGenCategory *Category(const std::string &name) const;
    // Name of the first category that lists the node, or empty.
    std::string CategoryOf(const Node *node) const;

    // Runs a call on the objects without the map's lock (lookups, by-name calls, what nodes
    // hold unchanged); an exception becomes a result. Once they are ending: Ended(), f not run.
    template <typename F>
    KyResult Hold(F f)
    {
        CallGate::Call call(mCalls);
        return call.Entered() ? Guard(f) : Ended();
    }
    // Reads what no call changes (a name, a visibility) into out, as a call on the objects.
    template <typename Out, typename F>
    KyResult Constant(Out &out, F f)
    {
        return Hold([&] {
            out = f();
            return KyResult();
        });
    }
    // The same for a call that answers something else than a result: `refused` once they end.
    template <typename R, typename F>
    R Held(R refused, F f)
    {
        CallGate::Call call(mCalls);
        return call.Entered() ? f() : refused;
    }

    // Runs a call under the array's lock; an exception becomes a result.
    template <typename F>
    KyResult Read(F f)
    {
        CallGate::Call call(mCalls);
        if (!call.Entered())
            return Ended();
        std::lock_guard<std::recursive_mutex> lock(mMap.Mutex());
        return Guard(f);
    }

    // Runs a change under the lock, then, with the lock released, tells the sinks of every
    // feature that the change wrote, invalidated or selected.
    template <typename F>
    KyResult Change(F f)
    {
        CallGate::Call call(mCalls);
        if (!call.Entered())
            return Ended();
        Announcements pending;
        KyResult r;
        {
            std::lock_guard<std::recursive_mutex> lock(mMap.Mutex());
            mMap.BeginOperation();
            r = Guard(f);
            mMap.CacheDropSelected(mMap.Written());
            pending = Collect(mMap.Affected(mMap.Written()));
        }
        Announce(pending);
        return r;
    }

    // Announces changes found outside a write (Poll), inside the caller's call of the gate.
    void AnnounceChanged(const std::vector<Node *> &changed);

    // What a call answers once the objects are ending.
    static KyResult Ended();

private:
    using Announcements = std::vector<std::pair<KyGenParameter *, std::vector<KyGenEventSink *>>>;

    // A call into the map, which may reach program code (a port): whatever it throws becomes a
    // failed result and an error in the genicam log.
    template <typename F>
    static KyResult Guard(F &f)
    {
        return ky::base::Guarded(GenICamLog(), "a GenICam call", f);
    }
    Announcements Collect(const std::vector<Node *> &nodes) const;
    // Lets no call in, tells the SDK's hook, and waits for the calls in progress on other threads.
    void EndObjects();
    static void Announce(const Announcements &pending);
    KyGenParameter *MakeFeature(Node &node);
    // Tells the SDK's hook that the objects made for the nodes end (the map is loaded anew).
    void AnnounceEnd() const;

    NodeMap mMap;
    CallGate mCalls;
    std::mutex mLoading;  // one Load at a time: ending, freeing, making and reopening are one step
    bool mLoaded = false;
    std::vector<std::unique_ptr<KyGenParameter>> mFeatures;
    std::unordered_map<std::string, KyGenParameter *> mFeatureByName;
    std::vector<std::unique_ptr<KyGenCategory>> mCategories;
    std::unordered_map<std::string, KyGenCategory *> mCategoryByName;
    std::unordered_map<const Node *, std::string> mCategoryOf;
};

}  // namespace ky::gc
