// The download and the cache cleanup as the shell drives them: a download cancelled from a second thread
// while the first holds the service, resumed after a restart, and the cleanup's bookkeeping.
#include "zorvek/service/launcher_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service_test_support.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/testing/test_servers.hpp"
#include "zorvek/update/download_update.hpp"
#include "zorvek/update/partial_download.hpp"

namespace zorvek::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bytes the fault server sends for "body_size": 0, 1, ... 255, 0, 1, ...
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

// A fresh install of release 2.0.0 made of one file served at game/files/{path}.
update::SharedUpdatePlan one_file_plan(const std::string& path, std::string_view bytes, std::string operation_id) {
    // The digest comes from the same bytes the servers send, so the final verification passes only
    // if the staged file matches this pattern byte for byte.
    const auto digest = contract::Sha256Hex::from_string(core::sha256_hex(bytes)).value();
    const auto managed = contract::ManagedPath::from_string(path).value();
    contract::GameManifest manifest{
        contract::GameManifestPayload{1, contract::Product::Game, contract::SemanticVersion::from_str("2.0.0").value(),
                                      contract::UpdateChannel::Stable, contract::Platform::Linux,
                                      contract::Architecture::X86_64,
                                      contract::UtcTimestamp::from_str("2026-02-01T00:00:00Z").value(),
                                      "http://127.0.0.1:7878/",
                                      {contract::ManifestFile{managed, bytes.size(), digest, true, false,
                                                              "game/files/" + path, std::nullopt, std::nullopt}},
                                      managed, bytes.size()},
        contract::ManifestSignature{"ed25519", "c2lnbmF0dXJl", std::nullopt},
    };
    contract::UpdatePlan plan = contract::new_update_plan(std::nullopt, manifest, std::string(64, 'd'));
    // The staging folder is named after the operation id, which is why the partial path below and
    // the final folder check both use this id.
    plan.operation_id = std::move(operation_id);
    // The plan downloads only this one file; once finalized it is shared as const and is not
    // changed after this.
    plan.files_to_download.push_back(contract::planned_file_from_manifest_file(manifest.payload.files[0]));
    return std::make_shared<const contract::UpdatePlan>(contract::finalize_update_plan(std::move(plan)));
}

// A service over `root` whose update server is `base_url`, in `update_required` as after a check.
LauncherService service_for(const fs::path& root, const std::string& base_url) {
    // Uses EXPECT rather than ASSERT because ASSERT only works in functions returning void, and
    // this one returns the service.
    LauncherService service = test::create_service(root);
    EXPECT_TRUE(service.initialize_launcher().ok());
    core::LauncherSettings settings = core::default_development_settings();
    settings.update_base_url = base_url;
    settings.request_timeout_seconds = 5;
    EXPECT_TRUE(service.save_settings(settings).ok());
    // Drives the state machine through CheckStarted and then UpdateFound, as a real check would,
    // so download_update finds the service in update_required without contacting a server.
    auto& machine = service.update_service().state_machine();
    EXPECT_TRUE(machine.transition(core::LauncherEvent::of(core::LauncherEventKind::CheckStarted)).ok());
    EXPECT_TRUE(machine.transition(core::LauncherEvent::of(core::LauncherEventKind::UpdateFound)).ok());
    return service;
}

// Uses the error_code overload so a part file that does not exist yet reads as 0 instead of
// throwing.
std::uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

TEST(LauncherServiceDownload, ACancelFromAnotherThreadEndsTheDownloadAndARestartResumesIt) {
    zorvek::testing::TempFolder temp;
    const fs::path root = temp / "runtime";
    // 8 << 20 is 8388608 bytes, the same body_size the fault routes declare.
    constexpr std::size_t kSize = 8 << 20;
    const std::string bytes = pattern(kSize);
    // The partial file lives under root/game/.staging/<operation id>/downloads/bin/game.bin, at
    // the path partial_download_path derives from the final name.
    const std::string part =
        update::partial_download_path(root / "game" / ".staging" / "aaaaaaaa-0000-4000-8000-000000000001" / "downloads" /
                                      "bin" / "game.bin")
            .value()
            .string();

    {
        // About 3 MB/s: the body takes seconds, the cancel comes once it is under way.
        zorvek::testing::FaultServer slow(R"({"routes": {"/game/files/bin/game.bin": [
            {"body_size": 8388608},
            {"body_size": 8388608, "chunk_size": 65536, "chunk_delay_ms": 20}]}})");
        // At 65536 bytes every 20 ms, about 3.2 MB/s, the 8388608-byte body takes roughly 2.6 s,
        // leaving time to cancel.
        LauncherService service = service_for(root, slow.base_url());
        const update::SharedUpdatePlan plan = one_file_plan("bin/game.bin", bytes, "aaaaaaaa-0000-4000-8000-000000000001");

        // The first thread holds the service, as the shell's command does, for the whole download.
        std::mutex service_lock;
        // The main thread waits on this promise until the command thread owns the lock, so the
        // canceller must later contend for the lock and cannot slip in first.
        std::promise<void> holding;
        std::optional<core::CoreResult<update::StagedUpdate>> outcome;
        Clock::time_point returned;
        std::thread command([&] {
            const std::lock_guard held(service_lock);
            holding.set_value();
            outcome.emplace(update::download_update(service.update_service(), plan));
            returned = Clock::now();
        });
        holding.get_future().wait();
        const auto deadline = Clock::now() + 20s;
        // Polls every 5 ms until at least 524288 bytes (512 KiB) are on disk, or gives up after 20
        // s.
        while (file_size_or_zero(part) < (512u << 10) && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GE(file_size_or_zero(part), 512u << 10) << "the body never got under way";

        // The second thread cancels as the shell's cancel command does: the flag through the lock-free
        // handle reaches the running download at once; cancel_current_operation then takes its turn on the
        // service and reports the status.
        std::atomic<Clock::time_point> cancelled{};
        std::optional<update::LauncherStatusDto> status;
        std::thread canceller([&] {
            // The time is taken just before the cancel, so returned minus cancelled measures how
            // long the running download took to notice the flag.
            cancelled = Clock::now();
            // The flag is set without the lock; the lock_guard that follows then blocks until the
            // command thread finishes download_update and releases it.
            service.cancellation_handle().cancel();
            const std::lock_guard held(service_lock);
            auto answered = service.cancel_current_operation();
            // ASSERT inside this lambda only returns from the lambda, so status stays empty and
            // the ASSERT_TRUE(status) check below catches it.
            ASSERT_TRUE(answered.ok());
            status = std::move(answered).value();
        });
        command.join();
        canceller.join();

        // Under one second shows the cancel ended the transfer, well short of the seconds the rest
        // of the slow body would have taken.
        EXPECT_LT(returned - cancelled.load(), 1s);
        ASSERT_TRUE(outcome && !outcome->ok());
        EXPECT_EQ(outcome->error().user_message, "Update operation was cancelled.");
        EXPECT_EQ(outcome->error().operation, "download.cancel");
        EXPECT_TRUE(outcome->error().retryable);
        ASSERT_TRUE(status);
        // The cancel leaves the state machine in Failed, not back in update_required.
        EXPECT_EQ(status->state, core::LauncherState::Failed);
        const auto rows = service.get_update_history().value();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, "failed");
        // The service records the cancelled download under the UPDATE_PLANNING code.
        EXPECT_EQ(rows[0].error_code, "UPDATE_PLANNING");
        EXPECT_EQ(rows[0].error_message, "Update operation was cancelled.");
    }

    // The partial file stays, holding the beginning of the file.
    const std::uint64_t kept = file_size_or_zero(part);
    // The first service has been destroyed with its scope, so the file is read with nothing
    // holding it; its size must lie strictly between 0 and 8388608.
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, kSize);
    EXPECT_TRUE(zorvek::testing::read_file(part) == bytes.substr(0, kept));

    // After a restart a new check made a new plan: its download continues the partial file.
    zorvek::testing::TempFolder served;
    // Nginx serves the whole file at game/files/bin/game.bin under the new server's base URL.
    fs::create_directories(served / "game/files/bin");
    zorvek::testing::write_file(served / "game/files/bin/game.bin", bytes);
    zorvek::testing::NginxServer nginx(served.path());
    // Same root as before, so the partial file left by the first service is on disk for this new
    // service and its new operation id.
    LauncherService service = service_for(root, nginx.base_url());
    const update::SharedUpdatePlan plan = one_file_plan("bin/game.bin", bytes, "bbbbbbbb-0000-4000-8000-000000000002");
    const auto staged = update::download_update(service.update_service(), plan);
    ASSERT_TRUE(staged.ok()) << core::launcher_error_debug_text(staged.error());

    // Waits for exactly two requests: a HEAD, then a GET whose Range starts at the kept length.
    const auto log = nginx.wait_for_access_log(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "HEAD");
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].range, "bytes=" + std::to_string(kept) + "-");
    // Only the rest is sent: if kept were 600000, nginx would send 7788608 bytes.
    EXPECT_EQ(log[1].body_bytes_sent, kSize - kept);
    // Checks the resumed file's full size and sha256 against the manifest.
    EXPECT_TRUE(core::verify_downloaded_file(staged->staging.downloads_path / "bin" / "game.bin",
                                             plan->manifest.payload.files[0].sha256, kSize)
                    .ok());
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(root / "game" / ".staging")) {
        folders.push_back(entry.path().filename().string());
    }
    // Only the new operation's folder remains under .staging; the cancelled operation's folder is
    // gone.
    EXPECT_EQ(folders, std::vector<std::string>{plan->operation_id});
}

TEST(LauncherServiceCache, ClearingTheCacheLogsItsLinesAndLeavesTheLastError) {
    zorvek::testing::TempFolder temp;
    const fs::path root = temp / "runtime";
    LauncherService service = test::create_service(root);
    // Puts one file in the download cache so the cleanup has something to remove.
    zorvek::testing::write_file(root / "launcher" / "cache" / "downloads" / "old.bin", "x");
    const core::LauncherErrorDto earlier{"INTERNAL", "m", "d", "o", false};
    // last_error() returns a reference that can be assigned, which lets the test seed an earlier
    // error.
    service.last_error() = earlier;

    const auto result = service.clear_download_cache();
    ASSERT_TRUE(result.ok());
    // With one file placed in the cache beforehand, the result must equal {1, 0}.
    EXPECT_EQ(result.value(), (update::CacheCleanupResultDto{1, 0}));
    EXPECT_EQ(service.last_error(), earlier);
    EXPECT_EQ(test::log_lines(root), (std::vector<test::LogLine>{
                                         test::info("clear_download_cache", "cache cleanup requested"),
                                         test::info("clear_download_cache", "cache cleanup finished"),
                                     }));

    // A cleanup that fails: no error line, the last error as it was.
    fs::remove_all(root / "launcher" / "cache" / "downloads");
    // A regular file where the downloads folder should be makes the cleanup fail at its
    // cache.downloads step.
    zorvek::testing::write_file(root / "launcher" / "cache" / "downloads", "a file where the folder belongs");
    const auto failed = service.clear_download_cache();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().operation, "cache.downloads");
    EXPECT_EQ(service.last_error(), earlier);
    // Three lines: the two from the first run plus only the "requested" line of this one, with no
    // "finished" and no error line.
    EXPECT_EQ(test::log_lines(root).size(), 3u);
    EXPECT_EQ(test::log_lines(root).back(), test::info("clear_download_cache", "cache cleanup requested"));
}

}  // namespace
}  // namespace zorvek::service
