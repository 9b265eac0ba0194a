/*
 * Tests the parallel index runners. run_indexed_until_stop must return the smallest index whose
 * task returns true, or the task count when none does. Before returning, it must have run every
 * lower index exactly once and any higher index at most once. The per-worker variant must give
 * each worker its own state, used only on the thread that made it. parallel_worker_count must stay
 * at least 1 and within both the task count and kMaxParallelWorkers.
 */
#include "zorvek/common/ordered_parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <thread>
#include <vector>

namespace zorvek {
namespace {

struct StopCase {
    std::size_t count;
    std::size_t workers;
    std::set<std::size_t> stopping;  // indices whose task stops the run
    std::size_t expected;
};

TEST(RunIndexedUntilStop, ReturnsTheFirstStopInIndexOrderAfterRunningEveryTaskBeforeIt) {
    // The cases cover no tasks, one task, one worker against several, a stop at the first and at
    // the last index, and several stops where only the lowest counts.
    const StopCase cases[] = {
        {0, 4, {}, 0},
        {1, 4, {}, 1},
        {1, 4, {0}, 0},
        {100, 1, {}, 100},
        {100, 4, {}, 100},
        {100, 1, {40, 70}, 40},
        {100, 4, {40, 70}, 40},
        {100, 8, {99}, 99},
        {100, 8, {0}, 0},
        {1000, 8, {3, 500, 999}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " tasks, " << c.workers << " workers");
        // Counters are atomic because tasks run on several threads, and counting catches a task
        // that runs twice.
        std::vector<std::atomic<int>> runs(c.count);
        const std::size_t stop = run_indexed_until_stop(c.count, c.workers, [&](std::size_t i) {
            runs[i].fetch_add(1);
            return c.stopping.count(i) != 0;
        });
        EXPECT_EQ(stop, c.expected);
        for (std::size_t i = 0; i < c.count; ++i) {
            if (i <= c.expected && i < c.count) {
                EXPECT_EQ(runs[i].load(), 1) << "task " << i;
            } else {
                // Tasks past the stop may or may not have started before the run ended, but none
                // runs twice.
                EXPECT_LE(runs[i].load(), 1) << "task " << i;
            }
        }
    }
}

TEST(RunIndexedUntilStop, AnEarlierIndexThatStopsLateStillWins) {
    // Task 2 stops only after task 6 has stopped; the answer is the one a run in index order gives.
    std::atomic<bool> six_stopped{false};
    // With four workers, task 6 can run while task 2 waits, so a result chosen by whichever task
    // finishes first would be 6.
    const std::size_t stop = run_indexed_until_stop(10, 4, [&](std::size_t i) {
        if (i == 2) {
            while (!six_stopped.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        }
        if (i == 6) {
            six_stopped.store(true);
            return true;
        }
        return false;
    });
    EXPECT_EQ(stop, 2u);
}

TEST(RunIndexedUntilStop, UsesSeveralThreads) {
    if (parallel_worker_count(64) < 2) {
        GTEST_SKIP() << "one hardware thread";
    }
    // Two tasks that each wait for the other to start can only finish when they run at the same time.
    std::atomic<int> started{0};
    const std::size_t stop = run_indexed_until_stop(2, 2, [&](std::size_t) {
        started.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // A task stops only if its partner never started before the deadline. The result 2,
        // meaning no stop, therefore proves both ran at once. Run one after the other, the first
        // task would wait out the ten seconds and stop at 0.
        return started.load() < 2;
    });
    EXPECT_EQ(stop, 2u);
}

TEST(RunIndexedUntilStopPerWorker, EachWorkerKeepsItsOwnStateOnItsOwnThread) {
    struct Case {
        std::size_t count;
        std::size_t workers;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{5, 1}, Case{1000, 4}, Case{1000, 8}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " tasks, " << c.workers << " workers");
        // A state remembers the thread that made it and how many tasks it served.
        struct State {
            std::thread::id owner;
            std::atomic<std::size_t>* served;
        };
        std::vector<std::atomic<std::size_t>> served(c.workers);
        std::atomic<std::size_t> made{0};
        std::atomic<int> foreign{0};
        std::vector<std::atomic<int>> runs(c.count);
        const std::size_t stop = run_indexed_until_stop_per_worker(
            c.count, c.workers,
            [&] {
                const std::size_t slot = made.fetch_add(1);
                // Slots beyond the number of workers get nullptr, so an extra state is counted as
                // foreign below.
                return State{std::this_thread::get_id(), slot < served.size() ? &served[slot] : nullptr};
            },
            [&](State& state, std::size_t i) {
                if (state.owner != std::this_thread::get_id() || state.served == nullptr) {
                    foreign.fetch_add(1);
                } else {
                    state.served->fetch_add(1);
                }
                runs[i].fetch_add(1);
                return false;
            });
        EXPECT_EQ(stop, c.count);
        EXPECT_EQ(foreign.load(), 0) << "a state was used on another thread, or more states than workers were made";
        EXPECT_LE(made.load(), c.workers);
        // No state is made for zero tasks, and at least one is made otherwise.
        EXPECT_EQ(made.load() == 0, c.count == 0);
        std::size_t total = 0;
        for (std::size_t w = 0; w < std::min(made.load(), served.size()); ++w) {
            EXPECT_GT(served[w].load(), 0u) << "state " << w << " was made but served no task";
            total += served[w].load();
        }
        // Every task was served by a state on its own thread, so the served counts add up to the
        // task count.
        EXPECT_EQ(total, c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << "task " << i;
        }
    }
}

TEST(ParallelWorkerCount, NeverExceedsTheTasksOrTheBound) {
    EXPECT_EQ(parallel_worker_count(0), 1u);
    EXPECT_EQ(parallel_worker_count(1), 1u);
    EXPECT_LE(parallel_worker_count(3), 3u);
    EXPECT_LE(parallel_worker_count(100000), kMaxParallelWorkers);
    EXPECT_GE(parallel_worker_count(100000), 1u);
}

}  // namespace
}  // namespace zorvek
