#pragma once

// Independent tasks over an index range, run on several threads, with the outcome of a run that goes
// one index after another: every task before the first one (in index order, not in time) that stops the
// run has run, and that first stop is what the caller sees. Used where many files are hashed and the
// first failure in list order must be reported.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvek {

// Never more worker threads than this, whatever the machine has: beyond it the storage, not the CPU,
// sets the pace of hashing.
inline constexpr std::size_t kMaxParallelWorkers = 8;

// The workers for `task_count` tasks: the hardware threads, at most kMaxParallelWorkers, never more
// than the tasks, at least one.
inline std::size_t parallel_worker_count(std::size_t task_count) noexcept {
    const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min({hardware, kMaxParallelWorkers, task_count}));
}

// Calls `task(state, i)` for i = 0, 1, ... count - 1 on up to `workers` threads, the calling thread being
// one of them, where `state` belongs to the worker that runs the task: each worker makes its own with
// `make_state()` before its first task and keeps it to its last, so what a task sets up once (a buffer, a
// context) serves every later index of that worker and is never shared between threads. `task` returns
// true to stop the run at its index. Returns the smallest index whose task stopped the run, or `count`
// when none did. Every task below that index has run exactly once; a task above it may or may not have
// run. Indices are handed out in increasing order, so the work a stop saves is what no thread has taken
// yet. `task` is called from several threads at once, for distinct indices; neither it nor `make_state`
// may throw. When a thread cannot be started the run goes on with the threads it has.
template <class MakeState, class Task>
std::size_t run_indexed_until_stop_per_worker(std::size_t count, std::size_t workers, MakeState&& make_state,
                                              Task&& task) {
    if (workers <= 1 || count <= 1) {
        if (count == 0) {
            return 0;
        }
        auto state = make_state();
        for (std::size_t i = 0; i < count; ++i) {
            if (task(state, i)) {
                return i;
            }
        }
        return count;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_stop{count};
    const auto work = [&]() {
        // Made on the first index this worker takes: a worker that finds nothing left makes none.
        std::optional<decltype(make_state())> state;
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            // first_stop only falls, so an index above its current value is above its final one.
            if (i >= count || i > first_stop.load(std::memory_order_acquire)) {
                return;
            }
            if (!state) {
                state.emplace(make_state());
            }
            if (task(*state, i)) {
                std::size_t seen = first_stop.load(std::memory_order_acquire);
                while (i < seen && !first_stop.compare_exchange_weak(seen, i, std::memory_order_acq_rel)) {
                }
                return;
            }
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
    return first_stop.load(std::memory_order_acquire);
}

// run_indexed_until_stop_per_worker for tasks that keep nothing between indices: `task(i)`.
template <class Task>
std::size_t run_indexed_until_stop(std::size_t count, std::size_t workers, Task&& task) {
    struct NoState {};
    return run_indexed_until_stop_per_worker(
        count, workers, [] { return NoState{}; }, [&](NoState&, std::size_t i) { return task(i); });
}

}  // namespace zorvek
