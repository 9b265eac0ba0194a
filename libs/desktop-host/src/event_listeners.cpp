/*
 * Keeps, for each event name, the ordered list of listeners registered for it, each with an id
 * drawn from one counter shared by all events.
 */
#include "zorvek/host/event_listeners.hpp"

#include <algorithm>

namespace zorvek::host {

std::uint64_t EventListeners::listen(const std::string& event, std::uint64_t handler) {
    // The counter is never reset, not even by clear, so no id is handed out twice.
    const std::uint64_t id = next_event_id_++;
    by_event_[event].push_back({id, handler});
    return id;
}

bool EventListeners::unlisten(std::string_view event, std::uint64_t event_id) {
    const auto found = by_event_.find(event);
    if (found == by_event_.end()) {
        return false;
    }
    auto& listeners = found->second;
    const auto at = std::find_if(listeners.begin(), listeners.end(),
                                 [&](const Listener& listener) { return listener.event_id == event_id; });
    if (at == listeners.end()) {
        return false;
    }
    listeners.erase(at);
    // An event with no listeners left loses its entry, so the map holds only names that still have
    // listeners.
    if (listeners.empty()) {
        by_event_.erase(found);
    }
    return true;
}

std::vector<EventListeners::Listener> EventListeners::listeners_of(std::string_view event) const {
    const auto found = by_event_.find(event);
    return found == by_event_.end() ? std::vector<Listener>{} : found->second;
}

void EventListeners::clear() { by_event_.clear(); }

}  // namespace zorvek::host
