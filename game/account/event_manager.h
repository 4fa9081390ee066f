#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"

namespace Vyr::Core {

// A multicast event whose subscriber list is an immutable snapshot, replaced by compare-and-swap:
// subscribing and unsubscribing may come from any thread, and a raise walks the snapshot it took,
// so a handler that changes the list affects the next raise only.
template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    // One subscription; the same handler subscribed twice holds two ids.
    using Id = std::uint64_t;

    Event() : list_(std::make_shared<const List>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Appends the handler (called after every earlier subscriber); 0 for an empty handler.
    Id Subscribe(Handler handler) {
        if (!handler) return 0;
        const Id id = NextId();
        auto entry = std::make_shared<const Handler>(std::move(handler));
        Replace([&](const List& old) {
            List next = old;
            next.push_back({id, entry});
            return next;
        });
        return id;
    }

    // Removes that subscription; false when it is not subscribed.
    bool Unsubscribe(Id id) {
        bool removed = false;
        Replace([&](const List& old) {
            List next;
            next.reserve(old.size());
            removed = false;
            for (const auto& e : old) {
                if (e.first == id && !removed) {
                    removed = true;
                    continue;
                }
                next.push_back(e);
            }
            return next;
        });
        return removed;
    }

    // Calls every subscriber in subscription order; nothing when there is none.
    void Raise(Args... args) const {
        std::shared_ptr<const List> snapshot = list_.load();
        for (const auto& e : *snapshot) (*e.second)(args...);
    }

    std::size_t SubscriberCount() const { return list_.load()->size(); }

private:
    using List = std::vector<std::pair<Id, std::shared_ptr<const Handler>>>;

    static Id NextId() {
        static std::atomic<Id> next{0};
        return ++next;
    }

    template <class F>
    void Replace(F&& make) {
        std::shared_ptr<const List> old = list_.load();
        for (;;) {
            auto next = std::make_shared<const List>(make(*old));
            if (list_.compare_exchange_weak(old, std::move(next))) return;
        }
    }

    std::atomic<std::shared_ptr<const List>> list_;
};

// One typed event per game happening, with one raise operation each. Nothing registers the hub:
// creating the component leaves Instance empty, so callers that test Instance first do nothing
// until some code sets it.
class EventManager : public engine::Component {
public:
    static engine::Ref<EventManager> Instance;

    using VoidHandler = std::function<void()>;
    using IntHandler = std::function<void(std::int32_t)>;
    using LongHandler = std::function<void(std::int64_t)>;
    using DoubleHandler = std::function<void(double)>;
    using StringHandler = std::function<void(const std::string&)>;

    Event<> OnPlayerRegistered;
    Event<std::int32_t> OnExperienceGained;
    Event<double> OnReputationChanged;
    Event<std::int64_t> OnSpiritDiscovered;
    Event<std::int64_t> OnSpiritCaught;
    Event<std::int64_t> OnSpiritBefriended;
    Event<> OnZoneEntered;
    Event<> OnZoneExited;
    Event<std::int64_t> OnTreasureDiscovered;
    Event<std::int64_t> OnTreasureClaimed;
    Event<std::int64_t> OnRouteStarted;
    Event<std::int32_t> OnLocationReached;
    Event<> OnSettingsOpened;
    Event<> OnInventoryOpened;

    void RaisePlayerRegistered() { OnPlayerRegistered.Raise(); }
    void RaiseExperienceGained(std::int32_t amount) { OnExperienceGained.Raise(amount); }
    void RaiseReputationChanged(double amount) { OnReputationChanged.Raise(amount); }
    void RaiseSpiritDiscovered(std::int64_t spiritId) { OnSpiritDiscovered.Raise(spiritId); }
    void RaiseSpiritCaught(std::int64_t spiritId) { OnSpiritCaught.Raise(spiritId); }
    void RaiseSpiritBefriended(std::int64_t spiritId) { OnSpiritBefriended.Raise(spiritId); }
    void RaiseZoneEntered() { OnZoneEntered.Raise(); }
    void RaiseZoneExited() { OnZoneExited.Raise(); }
    void RaiseTreasureDiscovered(std::int64_t treasureId) {
        OnTreasureDiscovered.Raise(treasureId);
    }
    void RaiseTreasureClaimed(std::int64_t treasureId) { OnTreasureClaimed.Raise(treasureId); }
    void RaiseRouteStarted(std::int64_t routeId) { OnRouteStarted.Raise(routeId); }
    void RaiseLocationReached(std::int32_t locationIndex) {
        OnLocationReached.Raise(locationIndex);
    }
    void RaiseSettingsOpened() { OnSettingsOpened.Raise(); }
    void RaiseInventoryOpened() { OnInventoryOpened.Raise(); }
};

}  // namespace Vyr::Core
