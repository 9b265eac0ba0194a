// The application state: poisoned slots, the busy guard, service access with its first-use build and
// retry, and a cancel that reaches the running operation without waiting for its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell_test_support.hpp"
#include "zorvek/shell/launcher_dispatcher.hpp"
#include "zorvek/shell/poisonable_slot.hpp"
#include "zorvek/shell/session_access.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::shell {
namespace {

namespace fs = std::filesystem;
using test::RecordingApp;
using zorvek::testing::TempFolder;

// The nine commands that must carry the busy guard; the command table test compares its guarded
// set against this list, and the busy guard test sends each one.
constexpr std::string_view kGuarded[] = {
    "initialize_launcher", "check_for_updates", "download_and_apply_update", "repair_installation",
    "retry_last_operation", "clear_download_cache", "launch_game", "launch_game_with_mode",
    "install_launcher_update",
};

TEST(PoisonableSlot, AHolderLeftByAnExceptionPoisonsItForGood) {
    // The slot starts holding 1; each step below changes the value, so the test can tell whether a
    // poisoned slot keeps what was last written.
    PoisonableSlot<int> slot(1);
    {
        // A guard released the normal way leaves the slot unpoisoned.
        auto guard = slot.lock();
        EXPECT_FALSE(guard.poisoned());
        guard.value() = 2;
    }
    // The guard is destroyed while the exception unwinds, and that is what poisons the slot; the 3
    // written before the throw is kept, not rolled back.
    try {
        auto guard = slot.lock();
        guard.value() = 3;
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
        // A guard taken while handling the exception is told, and leaving normally clears nothing.
        auto guard = slot.lock();
        EXPECT_TRUE(guard.poisoned());
        EXPECT_EQ(guard.value(), 3);
    }
    // Poison outlasts the guard taken in the catch block, which ended normally, so nothing short
    // of a new slot clears it.
    auto later = slot.lock();
    EXPECT_TRUE(later.poisoned());
}

TEST(SessionAccess, ReadStoreAndClearEachFailWithTheirOwnTextOnceTheLockIsPoisoned) {
    SessionSlot<std::string> slot;
    // An empty slot reads as an empty optional, not as an error.
    EXPECT_EQ(read_session(slot).value(), std::nullopt);
    ASSERT_TRUE(store_session(slot, std::string("tokens of player one")).ok());
    EXPECT_EQ(read_session(slot).value(), "tokens of player one");
    // Clearing after a store brings a read back to the empty optional.
    ASSERT_TRUE(clear_session(slot).ok());
    EXPECT_EQ(read_session(slot).value(), std::nullopt);
    ASSERT_TRUE(store_session(slot, std::string("tokens of player two")).ok());

    // A holder left by an exception: every later form fails, with the text of what it was asked to do.
    try {
        // Dropping the guard through an exception poisons the session slot, as in the
        // PoisonableSlot test.
        auto guard = slot.lock();
        throw std::runtime_error("interrupted while holding the session");
    } catch (const std::runtime_error&) {
    }
    // Two rounds show that a failed call neither clears the poison nor changes which text each
    // call reports.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto read = read_session(slot);
        ASSERT_FALSE(read.ok());
        // Read, store and clear each report their own user-facing text, so the message shows which
        // of the three was asked for.
        EXPECT_EQ(read.error(), "Não foi possível acessar a sessão local.");
        const auto stored = store_session(slot, std::string("tokens of player three"));
        ASSERT_FALSE(stored.ok());
        EXPECT_EQ(stored.error(), "Não foi possível salvar a sessão local.");
        const auto cleared = clear_session(slot);
        ASSERT_FALSE(cleared.ok());
        EXPECT_EQ(cleared.error(), "Não foi possível limpar a sessão local.");
    }
    // The failed store and clear left the session as it was.
    auto guard = slot.lock();
    // The value stored before the poison is still there, so a poisoned store or clear writes
    // nothing.
    EXPECT_EQ(guard.value(), "tokens of player two");
}

TEST(BusyGuard, OneHolderAtATimeAndReleasedOnEveryWayOut) {
    std::atomic<bool> flag{false};
    std::atomic<int> holders{0};
    std::atomic<int> refused{0};
    // The promise releases all sixteen threads together, so they race for the flag instead of
    // arriving one after another.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::optional<BusyGuard>> kept(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        threads.emplace_back([&, i] {
            start.wait();
            // try_acquire returns an empty result when the flag is already set; a value means this
            // thread won the flag.
            auto guard = BusyGuard::try_acquire(flag);
            (guard ? holders : refused)++;
            if (guard) {
                // The winning guard is moved into kept so it outlives the thread; the flag still
                // being set after the join shows the moved-from guard released nothing.
                kept[i].emplace(std::move(*guard));
            }
        });
    }
    go.set_value();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Of 16 threads exactly one holds the flag and the other 15 are refused.
    EXPECT_EQ(holders.load(), 1);
    EXPECT_EQ(refused.load(), 15);
    EXPECT_TRUE(flag.load());
    // Clearing kept destroys the only held guard, which frees the flag.
    kept.clear();
    EXPECT_FALSE(flag.load());

    // A guard left through an exception frees the flag just as a normal exit does.
    try {
        auto guard = BusyGuard::try_acquire(flag);
        ASSERT_TRUE(guard);
        throw std::runtime_error("left unexpectedly");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag.load());
}

// A state whose service is built over `environment` (re-read at each build), counting the builds.
struct CountingState {
    // The environment is held by reference, so a test can change its override between builds and
    // the next build sees the change.
    CountingState(const fs::path& repository, LauncherEnvironment& environment)
        : state([this, repository, &environment] {
              // builds is declared before state, so it is constructed before the factory that uses
              // it is handed to state.
              ++builds;
              return build_launcher_context(environment, test::build_at(repository));
          }) {}

    std::atomic<int> builds{0};
    LauncherAppState state;
};

TEST(ServiceAccess, BuiltOnFirstUseAndAFailedBuildIsRetriedByTheNextCommand) {
    const TempFolder folder;
    // A relative override, so every build fails until the test puts an absolute path in its place.
    LauncherEnvironment environment = test::development_environment("runtime-relative");
    CountingState counted(folder.path(), environment);
    RecordingApp app;

    // Nothing is built before a command needs the service.
    EXPECT_EQ(test::request(counted.state, app, "get_app_info").rfind("ok ", 0), 0u);
    // get_app_info answered without building anything, so the count is still zero.
    EXPECT_EQ(counted.builds.load(), 0);

    // A bad override: every such command tries again and fails the same way.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The cancel needs the service, and each attempt calls the factory again: builds becomes
        // 1, then 2, so a failed build is not kept.
        EXPECT_EQ(test::request(counted.state, app, "cancel_current_operation"),
                  "err FILESYSTEM: Falha ao acessar arquivos locais.");
        EXPECT_EQ(counted.builds.load(), attempt);
    }
    EXPECT_EQ(app.events(), (std::vector<test::Emitted>(
                                2, {"launcher://operation-failed",
                                    R"({"code":"FILESYSTEM","message":"Falha ao acessar arquivos locais.",)"
                                    R"("diagnosticMessage":"ZORVEK_HOME environment override must be absolute",)"
                                    R"("operation":"application.runtime_paths","retryable":false})"})));

    // Once the cause is gone, the next command builds the service, and it stays.
    environment.zorvek_home = (folder / "runtime").string();
    const std::string status =
        R"({"state":"idle","playEnabled":false,"installedVersion":null,"targetVersion":null,"updateRequired":false,)"
        R"("operationId":null,"statusText":"Aguardando verificacao do jogo","lastError":null,"progress":null})";
    // The first good build is kept: two more cancels bring the total to 3 builds, two failed and
    // one that succeeded.
    EXPECT_EQ(test::request(counted.state, app, "cancel_current_operation"), "ok " + status);
    EXPECT_EQ(test::request(counted.state, app, "cancel_current_operation"), "ok " + status);
    EXPECT_EQ(counted.builds.load(), 3);
    // Building the service created the launcher folder under the new override.
    EXPECT_TRUE(fs::is_directory(folder / "runtime" / "launcher"));
    const auto events = app.events();
    // Two failure events from the earlier attempts, then one status-changed event for each
    // successful cancel.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], (test::Emitted{"launcher://status-changed", status}));
    EXPECT_EQ(events[3], (test::Emitted{"launcher://status-changed", status}));
}

TEST(ServiceAccess, APoisonedServiceSlotFailsEveryServiceCommandForGood) {
    const TempFolder folder;
    // An absolute override, so the build itself succeeds.
    LauncherEnvironment environment = test::development_environment(folder / "runtime");
    CountingState counted(folder.path(), environment);
    RecordingApp app;

    // A command body left by an exception while it held the service, as an unexpected failure would.
    EXPECT_THROW((void)counted.state.with_service([](service::LauncherService&) -> core::CoreResult<int> {
        throw std::runtime_error("unexpected");
    }),
                 std::runtime_error);
    EXPECT_EQ(counted.builds.load(), 1);

    // Every later service command fails as INTERNAL without rebuilding, so the count stays at 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(test::request(counted.state, app, "cancel_current_operation"), "err INTERNAL: Falha interna do launcher.");
    }
    // Each of these failures publishes an event whose diagnostic names the poisoned mutex and
    // which is marked retryable.
    EXPECT_EQ(app.events(), (std::vector<test::Emitted>(
                                2, {"launcher://operation-failed",
                                    R"({"code":"INTERNAL","message":"Falha interna do launcher.",)"
                                    R"("diagnosticMessage":"application mutex was poisoned",)"
                                    R"("operation":"application.state","retryable":true})"})));
    EXPECT_EQ(counted.builds.load(), 1);
    // What needs no service still answers.
    EXPECT_EQ(test::request(counted.state, app, "get_app_info").rfind("ok ", 0), 0u);
}

TEST(ServiceAccess, APoisonedServiceSlotLeavesTheSessionUsable) {
    // The factory throws while the service slot is locked for the build, which poisons that slot
    // only.
    LauncherAppState state([]() -> core::CoreResult<service::LauncherService> { throw std::runtime_error("build"); });
    RecordingApp app;
    EXPECT_EQ(test::request(state, app, "cancel_current_operation"), "err INTERNAL: Falha interna do launcher.");
    ASSERT_TRUE(state.service_slot().lock().poisoned());

    // The session slot is separate from the service slot, so its store, read and clear still work
    // after the service slot is poisoned.
    const backend::AuthTokenResponse session{{"acc-1", "jogador", "active"}, "Bearer", "a", "2025-03-01T11:00:00Z",
                                             "r", "2025-03-31T10:00:00Z"};
    ASSERT_TRUE(store_session(state.session_slot(), session).ok());
    EXPECT_EQ(read_session(state.session_slot()).value(), session);
    ASSERT_TRUE(clear_session(state.session_slot()).ok());
    EXPECT_EQ(read_session(state.session_slot()).value(), std::nullopt);
}

TEST(ServiceAccess, AnExceptionInsideACommandIsAnsweredAndPoisonsTheSlotItHeld) {
    // An exception thrown while building, here a failed allocation, is also turned into an
    // INTERNAL answer rather than escaping the request.
    LauncherAppState state([]() -> core::CoreResult<service::LauncherService> { throw std::bad_alloc(); });
    RecordingApp app;
    EXPECT_EQ(test::request(state, app, "cancel_current_operation"), "err INTERNAL: Falha interna do launcher.");
    EXPECT_TRUE(state.service_slot().lock().poisoned());
    // This first failure, raised by an exception, publishes no event.
    EXPECT_TRUE(app.events().empty());
}

TEST(BusyGuard, GuardedCommandsAreRefusedWhileAnotherLongOperationRuns) {
    std::atomic<int> builds{0};
    // The factory counts its calls and always fails, so a count of zero below shows that refused
    // commands never reached the service.
    LauncherAppState state([&builds]() -> core::CoreResult<service::LauncherService> {
        ++builds;
        return fail(core::new_launcher_error(core::ErrorKind::Configuration, "x", "no service in this test", false, "test"));
    });
    RecordingApp app;
    // The launcher's own update holds the flag, from another thread.
    state.operation_in_progress().store(true);
    for (const std::string_view command : kGuarded) {
        // launch_game_with_mode takes a playMode argument; the other guarded commands are sent an
        // empty object.
        const std::string args = command == "launch_game_with_mode" ? R"({"playMode":"online"})" : "{}";
        // Refused with the busy text, and the refusal leaves the flag set by its owner.
        EXPECT_EQ(test::request(state, app, command, args), "err Outra operacao do launcher ja esta em andamento.")
            << command;
        EXPECT_TRUE(state.operation_in_progress().load()) << command;
    }
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(builds.load(), 0);

    // The cancel and the reading commands still run meanwhile.
    EXPECT_EQ(test::request(state, app, "cancel_current_operation"), "err CONFIGURATION: Configuracao invalida.");
    EXPECT_EQ(test::request(state, app, "get_app_info").rfind("ok ", 0), 0u);
    EXPECT_EQ(builds.load(), 1);

    // Free again: each guarded command passes the guard and leaves the flag free, whatever it answers.
    state.operation_in_progress().store(false);
    for (const std::string_view command : kGuarded) {
        // With the flag free each command gets past the guard; its answer can be any error from
        // the failing build, but the flag must be free again afterwards.
        const std::string args = command == "launch_game_with_mode" ? R"({"playMode":"offline_ready"})" : "{}";
        EXPECT_NE(test::request(state, app, command, args), "err Outra operacao do launcher ja esta em andamento.")
            << command;
        EXPECT_FALSE(state.operation_in_progress().load()) << command;
    }
}

TEST(CommandTable, TheCancelRunsPastTheQueueAndTheSelfUpdateOnThreadsOfTheirOwn) {
    LauncherAppState state([]() -> core::CoreResult<service::LauncherService> {
        return fail(core::new_launcher_error(core::ErrorKind::Internal, "x", "x", false, "test"));
    });
    // The dispatcher reports each command's mode, or nullopt for a name it does not know.
    const LauncherDispatcher dispatcher(state);
    std::set<std::string_view> names;
    std::set<std::string_view> guarded;
    for (const CommandEntry& entry : command_table()) {
        names.insert(entry.name);
        if (entry.busy_guard) {
            guarded.insert(entry.name);
        }
        // Every command is serial except the cancel, which runs immediately, and the two launcher
        // self-update commands, which each run on their own thread.
        host::CommandMode expected = host::CommandMode::Serial;
        if (entry.name == "cancel_current_operation") {
            expected = host::CommandMode::Immediate;
        } else if (entry.name == "check_launcher_update" || entry.name == "install_launcher_update") {
            expected = host::CommandMode::OwnThread;
        }
        EXPECT_EQ(dispatcher.find(entry.name), expected) << entry.name;
    }
    // The names go into a set, so 28 also proves the table has no duplicate names.
    EXPECT_EQ(names.size(), 28u);
    // The guarded entries in the table are exactly the kGuarded list, no more and no fewer.
    EXPECT_EQ(guarded, std::set<std::string_view>(std::begin(kGuarded), std::end(kGuarded)));
    // Names the table does not hold, the empty one included, give nullopt.
    EXPECT_EQ(dispatcher.find("get_News"), std::nullopt);
    EXPECT_EQ(dispatcher.find(""), std::nullopt);
}

TEST(CancelCurrentOperation, ReachesTheRunningOperationWithoutWaitingForItsLock) {
    const TempFolder folder;
    LauncherEnvironment environment = test::development_environment(folder / "runtime");
    CountingState counted(folder.path(), environment);
    RecordingApp app;

    // A long operation holds the service lock and stops at the cancellation flag, as a download does
    // between files. A deadline keeps a broken cancel from hanging the test.
    std::promise<void> started;
    // The operation runs on another thread and holds the service lock inside with_service for as
    // long as its loop runs.
    auto operation = std::async(std::launch::async, [&] {
        return counted.state.with_service([&](service::LauncherService& service) -> core::CoreResult<std::string> {
            // Signalled only once the lock is held, so the cancel below is sent while the
            // operation still has it.
            started.set_value();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                // Checks the update service's cancellation between waits; once cancelled, the
                // error names the given "download.cancel" operation, and the body returns that
                // name.
                auto checked = update::ensure_not_cancelled(service.update_service().cancellation(), "download.cancel");
                if (!checked.ok()) {
                    return checked.error().operation;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Reached only if the cancel never arrives, and the test then fails on the value
            // instead of hanging.
            return std::string("deadline");
        });
    });
    started.get_future().wait();

    // The cancel must reach the cancellation flag without first taking the service lock; otherwise
    // it would wait while the loop ran to its deadline.
    const std::string cancelled = test::request(counted.state, app, "cancel_current_operation");
    const auto ended = operation.get();
    ASSERT_TRUE(ended.ok());
    // The operation ended through the cancellation check, not through the deadline.
    EXPECT_EQ(ended.value(), "download.cancel");
    // The cancel answered with the status the stopped operation left, and published it.
    EXPECT_EQ(cancelled.rfind(R"(ok {"state":"idle",)", 0), 0u) << cancelled;
    // The cancel published exactly one event, the status change.
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].event, "launcher://status-changed");
    // The cancel used the service built for the running operation instead of building another.
    EXPECT_EQ(counted.builds.load(), 1);
}

}  // namespace
}  // namespace zorvek::shell
