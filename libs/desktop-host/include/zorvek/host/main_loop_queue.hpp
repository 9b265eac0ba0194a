#pragma once

// The one first-in-first-out road from any thread to the main loop: replies and events are posted here
// and run on the main thread in the order they were posted, so whatever a command emits before it
// returns reaches the page before its reply.

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace zorvek::host {

class MainLoopQueue {
public:
    // Tasks run on `context` (the default main context when null), which the owner's thread iterates.
    explicit MainLoopQueue(GMainContext* context = nullptr);
    ~MainLoopQueue();
    MainLoopQueue(const MainLoopQueue&) = delete;
    MainLoopQueue& operator=(const MainLoopQueue&) = delete;

    // From any thread. Tasks posted after close() are dropped.
    void post(std::function<void()> task);
    // On the owner's thread: drops what is still queued and runs nothing more.
    void close();

private:
    static gboolean drain(gpointer self);

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    GSource* source_ = nullptr;  // the pending drain, if any
    bool closed_ = false;
};

}  // namespace zorvek::host
