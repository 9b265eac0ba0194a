#pragma once

// A value behind a mutual-exclusion lock that remembers, for good, a holder that left its scope by an
// exception: such a holder may have left the value half-changed, so every later taker is told. Nothing
// clears the mark; the value stays reachable for whoever decides that it can still be trusted.

#include <exception>
#include <mutex>
#include <utility>

namespace zorvek::shell {

template <class T>
class PoisonableSlot {
public:
    // Holds the lock for its lifetime. Leaving the holder's scope while an exception propagates (one
    // that was not already in flight when the guard was made) poisons the slot.
    class Guard {
    public:
        explicit Guard(PoisonableSlot& slot)
            : slot_(slot), lock_(slot.mutex_), exceptions_(std::uncaught_exceptions()), poisoned_(slot.poisoned_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) {
                slot_.poisoned_ = true;
            }
        }

        // Whether the slot was poisoned when this guard took the lock.
        bool poisoned() const noexcept { return poisoned_; }
        T& value() noexcept { return slot_.value_; }

    private:
        PoisonableSlot& slot_;
        std::lock_guard<std::mutex> lock_;
        int exceptions_;
        bool poisoned_;
    };

    PoisonableSlot() = default;
    explicit PoisonableSlot(T value) : value_(std::move(value)) {}
    PoisonableSlot(const PoisonableSlot&) = delete;
    PoisonableSlot& operator=(const PoisonableSlot&) = delete;

    // Waits for the lock.
    Guard lock() { return Guard(*this); }

private:
    std::mutex mutex_;
    // Written and read only under the lock.
    bool poisoned_ = false;
    T value_{};
};

}  // namespace zorvek::shell
