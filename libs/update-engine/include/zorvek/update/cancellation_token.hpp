#pragma once

// The shared cancellation flag of the update engine. Copies share one flag: the service keeps one, a
// running download keeps another, and a cancel request from any thread sets it without taking any lock
// that the running operation holds.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zorvek/core/error.hpp"
#include "zorvek/core/file_verifier.hpp"

namespace zorvek::update {

class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    // Sets the flag; returns the value it held.
    bool cancel() const noexcept { return flag_->exchange(true, std::memory_order_seq_cst); }
    // Clears the flag; returns the value it held.
    bool reset() const noexcept { return flag_->exchange(false, std::memory_order_seq_cst); }
    bool is_cancelled() const noexcept { return flag_->load(std::memory_order_seq_cst); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Whether an operation forgets a cancel that came before it started. One run on its own forgets it; a
// download that is a step of a longer operation (download and apply, a repair) keeps it, since that
// operation cleared the flag where it began and a cancel since then is meant for it; so does an operation
// whose caller has already set the flag to the cancels meant for it (the shell: those the player asked for
// since asking for the operation).
enum class EarlierCancel : std::uint8_t { Forget, Keep };

// Readies `token` as an operation starts: with Forget the cancels that came before are forgotten (the flag
// cleared), with Keep the flag stays as it is.
inline void forget_earlier_cancels(const CancellationToken& token, EarlierCancel earlier_cancel) noexcept {
    if (earlier_cancel == EarlierCancel::Forget) {
        token.reset();
    }
}

// The error of a cancelled operation, carrying the caller's operation code.
core::LauncherError cancelled_error(std::string_view operation);

// Success while the token is clear; the cancelled error once it is set.
core::CoreResult<void> ensure_not_cancelled(const CancellationToken& token, std::string_view operation);

// What a long step of an operation watches so that a cancel ends it promptly: the flag, and the operation
// code that the step's cancellation error carries ("check.cancel", "repair.cancel", ...).
struct CancellationWatch {
    CancellationToken token;
    std::string operation;

    // Success while the flag is clear; the cancellation error once it is set.
    core::CoreResult<void> check() const { return ensure_not_cancelled(token, operation); }
    // A hasher that ends a file's hashing with the cancellation error once the flag is set.
    core::FileHasher hasher() const;
};

// A hasher that watches `watch` when there is one, else a plain one.
core::FileHasher watched_hasher(const std::optional<CancellationWatch>& watch);

}  // namespace zorvek::update
