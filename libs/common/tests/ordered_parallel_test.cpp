#include "zorvek/common/ordered_parallel.hpp"

#include <gtest/gtest.h>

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
                EXPECT_LE(runs[i].load(), 1) << "task " << i;
            }
        }
    }
}

TEST(RunIndexedUntilStop, AnEarlierIndexThatStopsLateStillWins) {
    // Task 2 stops only after task 6 has stopped; the answer is the one a run in index order gives.
    std::atomic<bool> six_stopped{false};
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
        return started.load() < 2;
    });
    EXPECT_EQ(stop, 2u);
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
