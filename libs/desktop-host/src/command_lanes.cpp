/*
 * Runs posted tasks off the caller's thread in two ways. SerialLane keeps one worker thread that
 * takes tasks from a mutex-guarded queue in posting order, one at a time. TaskThreads starts a
 * fresh thread per task and keeps them in a list to join. Both join their threads on destruction.
 */
#include "zorvek/host/command_lanes.hpp"

#include <utility>

namespace zorvek::host {

SerialLane::SerialLane() : thread_([this] { run(); }) {}

// Queued tasks are dropped, not run, but the join waits for a task already running, so destruction
// blocks until that task returns.
SerialLane::~SerialLane() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void SerialLane::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Once shutdown has begun, posts are silently discarded.
        if (stopping_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialLane::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wakeups and a notify sent before this thread began
            // waiting.
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs outside the lock so that post() can keep queuing meanwhile.
        task();
    }
}

TaskThreads::~TaskThreads() {
    std::list<Entry> threads;
    {
        // Joins happen outside the lock, since a running task that calls start() would otherwise
        // block on mutex_ while the destructor waits for it.
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (Entry& entry : threads) {
        entry.thread.join();
    }
}

void TaskThreads::start(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    // Joins threads whose task already returned, so the list holds mostly running tasks.
    reap_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([task = std::move(task), done] {
        task();
        done->store(true, std::memory_order_release);
    });
    threads_.push_back({std::move(thread), std::move(done)});
}

void TaskThreads::reap_finished() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->done->load(std::memory_order_acquire)) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace zorvek::host
