#pragma once

// The page's event subscriptions as the host keeps them: which handler callbacks listen to which event
// name, each under an event id the host chose. Used on the main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zorvek::host {

class EventListeners {
public:
    struct Listener {
        std::uint64_t event_id = 0;
        std::uint64_t handler = 0;  // the page's callback id
    };

    // Adds a listener and returns its event id. Ids are never reused while the host runs, so an id
    // left over from an earlier document can never name a newer listener.
    std::uint64_t listen(const std::string& event, std::uint64_t handler);
    // Removes the listener; false when there was none under that name and id.
    bool unlisten(std::string_view event, std::uint64_t event_id);
    // The listeners of `event`, in the order they subscribed.
    std::vector<Listener> listeners_of(std::string_view event) const;
    // Forgets every listener (a new document has none of the old callbacks).
    void clear();

private:
    std::uint64_t next_event_id_ = 1;
    std::map<std::string, std::vector<Listener>, std::less<>> by_event_;
};

}  // namespace zorvek::host
