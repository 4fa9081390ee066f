#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/log.h"

namespace engine::ui {

// A list of listeners for a widget event (a click, a changed value). Listeners run in the order
// they were added; one that throws is logged and the others still run. Listeners added or
// removed while the event runs take effect from the next Invoke.
template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    // Returns an id for RemoveListener.
    int AddListener(Listener listener) {
        if (!listener) return 0;
        int id = ++nextId_;
        listeners_.push_back({id, std::move(listener)});
        return id;
    }
    void RemoveListener(int id) {
        std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

    void Invoke(Args... args) const {
        auto copy = listeners_;
        for (auto& e : copy) {
            try {
                e.fn(args...);
            } catch (const std::exception& ex) {
                Log::Error(std::string("UI event listener failed: ") + ex.what());
            } catch (...) {
                Log::Error("UI event listener failed");
            }
        }
    }

private:
    struct Entry {
        int id;
        Listener fn;
    };
    std::vector<Entry> listeners_;
    int nextId_ = 0;
};

}  // namespace engine::ui
