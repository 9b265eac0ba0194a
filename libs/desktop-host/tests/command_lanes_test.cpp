/*
 * Tests the host's task runners. A serial lane runs tasks one by one, in order, on a thread of its
 * own, and drops queued tasks when destroyed. Task threads run their tasks alongside each other.
 * The main loop queue runs tasks from many threads on the loop's thread, in each poster's order,
 * and runs nothing after close.
 */
#include "zorvek/host/command_lanes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "zorvek/host/main_loop_queue.hpp"

namespace zorvek::host {
namespace {

using namespace std::chrono_literals;

TEST(SerialLane, RunsTasksOneAtATimeInOrderOffTheCallersThread) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // running counts the tasks in flight and most_running records its peak; a peak of 1 shows that
    // no two tasks overlapped.
    int running = 0;
    int most_running = 0;
    std::promise<void> all_done;
    {
        SerialLane lane;
        for (int i = 0; i < 20; ++i) {
            lane.post([&, i] {
                {
                    std::lock_guard lock(mutex);
                    most_running = std::max(most_running, ++running);
                }
                std::this_thread::sleep_for(1ms);
                std::lock_guard lock(mutex);
                --running;
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                if (i == 19) {
                    all_done.set_value();
                }
            });
        }
        ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(most_running, 1);
    for (const auto id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(SerialLane, StoppingFinishesTheRunningTaskAndDropsTheRest) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    auto lane = std::make_unique<SerialLane>();
    lane->post([&] {
        started.set_value();
        released.wait();
        ++ran;
    });
    lane->post([&] { ++ran; });
    started.get_future().wait();
    // The lane is destroyed on another thread while the first task is blocked; the 20 ms pause
    // lets the destructor start before the task is released, and the second task must never run.
    std::thread stopper([&] { lane.reset(); });
    std::this_thread::sleep_for(20ms);
    release.set_value();
    stopper.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST(TaskThreads, TasksRunAlongsideEachOther) {
    // Each task waits for the other: only threads of their own let both finish.
    std::promise<void> first;
    std::promise<void> second;
    std::shared_future<void> first_ready = first.get_future().share();
    std::shared_future<void> second_ready = second.get_future().share();
    std::atomic<int> finished{0};
    {
        // finished is read after the block, so destroying TaskThreads has to wait for both tasks.
        TaskThreads threads;
        threads.start([&] {
            first.set_value();
            if (second_ready.wait_for(10s) == std::future_status::ready) {
                ++finished;
            }
        });
        threads.start([&] {
            second.set_value();
            if (first_ready.wait_for(10s) == std::future_status::ready) {
                ++finished;
            }
        });
    }
    EXPECT_EQ(finished.load(), 2);
}

TEST(MainLoopQueue, TasksFromManyThreadsRunOnTheLoopInPostingOrder) {
    // A private context, so the test runs the queue's sources itself through
    // g_main_context_iteration.
    GMainContext* context = g_main_context_new();
    std::vector<std::pair<int, int>> ran;  // (thread, sequence), touched on this thread only
    std::vector<std::thread::id> ran_on;
    {
        MainLoopQueue queue(context);
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    queue.post([&, t, i] {
                        ran.emplace_back(t, i);
                        ran_on.push_back(std::this_thread::get_id());
                    });
                }
            });
        }
        for (auto& poster : posters) {
            poster.join();
        }
        // 4 threads × 200 tasks = 800; the loop is pumped without blocking until all have run or
        // 10 s have passed.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ran.size() < 800 && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(context, FALSE);
        }
        // After close nothing more runs.
        queue.post([&] { ran.emplace_back(-1, -1); });
        // The task posted just before is dropped by close and the one posted after is ignored, so
        // the final pump finds nothing to run.
        queue.close();
        queue.post([&] { ran.emplace_back(-2, -2); });
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
    // The queue took its own reference and released it in its destructor, so this releases the
    // test's reference.
    g_main_context_unref(context);

    ASSERT_EQ(ran.size(), 800u);
    std::vector<int> next(4, 0);
    // Tasks from one thread must appear in their sequence order; the interleaving between threads
    // is free.
    for (const auto& [thread, sequence] : ran) {
        EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
        next[thread] = sequence + 1;
    }
    for (const auto id : ran_on) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

}  // namespace
}  // namespace zorvek::host
