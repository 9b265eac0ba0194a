#pragma once

// The one value the shell keeps for its commands: the launcher service (built by the first command that
// needs it), the signed-in session (memory only) and the busy flag of the long operations. Also the
// patterns every command body shares: service access, the busy guard and the core error text.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zorvek/backend/records.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/host/dispatcher.hpp"
#include "zorvek/selfupdate/updater_config.hpp"
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/shell/poisonable_slot.hpp"
#include "zorvek/shell/program_starter.hpp"
#include "zorvek/shell/session_access.hpp"
#include "zorvek/update/cancellation_token.hpp"

namespace zorvek::shell {

// The refusal of a long operation while another one runs.
inline constexpr std::string_view kBusyText = "Outra operacao do launcher ja esta em andamento.";

// A refused step the player can act on, named in place of the fixed message of its kind: a repair while
// an update to another release waits, and a check that could not reach the server and kept the update
// that waits.
inline constexpr std::string_view kRepairWaitsForUpdateText =
    "A atualização pendente precisa ser instalada antes do reparo.";
inline constexpr std::string_view kPendingUpdateKeptText =
    "Servidor de atualização indisponível; a atualização pendente foi mantida.";

// The record of a failure for the page ("launcher://operation-failed"): the error's record with the
// kind's fixed Portuguese message, or the player's words above for the refusals they name.
core::LauncherErrorDto failure_record(const core::LauncherError& error);

// A command's failure text: the record's code, ": " and its message, so that a command's answer and its
// "launcher://operation-failed" always say the same.
std::string failure_text(const core::LauncherErrorDto& record);

// The error text of a failure of the core: failure_text of failure_record, so every failure of one kind
// reads the same (never the error's own user text), the refusals above apart.
std::string core_error_text(const core::LauncherError& error);

// The error of a service slot whose lock a holder left by an exception.
core::LauncherError poisoned_service_error();

// Makes the launcher service when the slot is empty.
using ServiceBuilder = std::function<core::CoreResult<service::LauncherService>()>;

// Marks the one long operation that runs. Taken by compare-and-swap; cleared by an atomic store when
// the guard is released, on every way out of the command (including an exception).
class BusyGuard {
public:
    // The held guard, or nothing (and the flag untouched) when another operation holds the flag.
    static std::optional<BusyGuard> try_acquire(std::atomic<bool>& flag) noexcept;

    BusyGuard(BusyGuard&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    BusyGuard& operator=(BusyGuard&&) = delete;
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ~BusyGuard();

private:
    explicit BusyGuard(std::atomic<bool>& flag) noexcept : flag_(&flag) {}
    std::atomic<bool>* flag_;
};

// What the launcher's own update replaces and the limits of its requests.
struct SelfUpdateTarget {
    std::filesystem::path executable;
    selfupdate::TransferLimits limits;
};

class LauncherAppState {
public:
    // No service, no session, not busy; nothing is read or written here. `build_service` is called by
    // the first command that needs the service, and again by the next one after a failed build.
    explicit LauncherAppState(ServiceBuilder build_service);
    LauncherAppState(const LauncherAppState&) = delete;
    LauncherAppState& operator=(const LauncherAppState&) = delete;

    // Service access: takes the service lock (waiting for the holder), builds the service into an empty
    // slot, runs `work(service)` with the lock held and releases the lock before returning, so the
    // caller publishes its events after it. A poisoned lock gives `poisoned_service_error`, a failed
    // build its error (the slot stays empty); `work` is not called then.
    template <class Work>
    auto with_service(Work&& work) -> decltype(work(std::declval<service::LauncherService&>())) {
        auto guard = service_.lock();
        if (guard.poisoned()) {
            return fail(poisoned_service_error());
        }
        if (!guard.value()) {
            auto built = build_service_();
            if (!built.ok()) {
                return std::move(built).failure();
            }
            guard.value().emplace(std::move(built).value());
            keep_cancellation(guard.value()->cancellation_handle());
        }
        return work(*guard.value());
    }

    // A cancel the page asked for at `asked`: sets the cancellation flag of the service's running
    // operation without the service lock, so a cancel never waits behind the operation it cancels, and
    // remembers it for the operations the page asked for before it that have not started yet (the service
    // may not even exist yet).
    void cancel_running_operation(host::AskOrder asked);

    // Readies `token`, the built service's flag, for an operation the page asked for at `asked`, as it
    // starts (the service lock held): a cancel asked for since then stands, even one that came while the
    // operation waited behind another command; one asked for before it is forgotten, so a cancel with
    // nothing to cancel cancels nothing later.
    void watch_cancels_from(host::AskOrder asked, const update::CancellationToken& token);

    // The busy flag shared by the long operations of every thread.
    std::atomic<bool>& operation_in_progress() noexcept { return operation_in_progress_; }

    // How programs for the player (the file manager) are started; the real starter unless replaced.
    const ProgramStarter& program_starter() const noexcept { return start_program_; }
    void set_program_starter(ProgramStarter starter) { start_program_ = std::move(starter); }

    // What the launcher's own update replaces: set before the first command runs, by the program to its
    // running executable (tests point it at a copy). Without it the self-update commands refuse.
    void set_self_update_target(SelfUpdateTarget target) { self_update_target_ = std::move(target); }
    const std::optional<SelfUpdateTarget>& self_update_target() const noexcept { return self_update_target_; }

    // Set by an installed self-update, which also ends the event loop; the program then starts the new
    // executable once the loop (and with it the single-instance hold) is gone. Any thread.
    void request_restart() noexcept { restart_requested_.store(true, std::memory_order_release); }
    bool restart_requested() const noexcept { return restart_requested_.load(std::memory_order_acquire); }

    // The service slot itself, for the few callers that must look at it directly.
    PoisonableSlot<std::optional<service::LauncherService>>& service_slot() noexcept { return service_; }

    // The signed-in player's tokens and account, in memory only; reached through the session access
    // (read_session, store_session, clear_session) and never held with the service lock.
    SessionSlot<backend::AuthTokenResponse>& session_slot() noexcept { return session_; }

private:
    void keep_cancellation(update::CancellationToken token);

    ServiceBuilder build_service_;
    PoisonableSlot<std::optional<service::LauncherService>> service_;
    SessionSlot<backend::AuthTokenResponse> session_;
    std::atomic<bool> operation_in_progress_{false};
    ProgramStarter start_program_ = start_detached_program;
    std::optional<SelfUpdateTarget> self_update_target_;
    std::atomic<bool> restart_requested_{false};
    // A copy of the built service's cancellation flag and the place of the last cancel the page asked for,
    // behind a lock of their own that is only ever held briefly, never across an operation.
    std::mutex cancellation_mutex_;
    std::optional<update::CancellationToken> cancellation_;
    host::AskOrder last_cancel_asked_ = 0;
};

}  // namespace zorvek::shell
