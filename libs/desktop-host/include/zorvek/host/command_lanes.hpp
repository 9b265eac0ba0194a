#pragma once

// Where commands run, away from the main thread so the window never freezes:
// - a serial lane: one worker thread that runs its tasks one at a time, in the order posted;
// - task threads: a fresh thread for each task, for the commands that wait long on their own.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zorvek::host {

class SerialLane {
public:
    SerialLane();
    // Lets the running task finish, drops the tasks that have not started, and joins the thread.
    ~SerialLane();
    SerialLane(const SerialLane&) = delete;
    SerialLane& operator=(const SerialLane&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

class TaskThreads {
public:
    TaskThreads() = default;
    // Joins every thread still running.
    ~TaskThreads();
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

    // Runs `task` on a new thread; threads that have ended are joined and forgotten here.
    void start(std::function<void()> task);

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_finished();

    std::mutex mutex_;
    std::list<Entry> threads_;
};

}  // namespace zorvek::host
