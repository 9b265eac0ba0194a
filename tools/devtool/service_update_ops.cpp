// `service` operations over the download, the apply, the repair and the download cache.
//
//   update [--cancel-after-ms N]   the shell's download-and-apply road; prints "progress {record}" for each
//                                  progress report as it comes, then the status record
//   repair                         checks for updates, as the launcher does when it starts, then repairs the
//                                  installed release and prints the status record. A check that fails
//                                  does not stop it (the launcher is then `failed` or offline, where a
//                                  repair is the player's way on); one that finds an update to another
//                                  release leaves the launcher `update_required`, where the repair is
//                                  refused
//   clear-cache                    empties the download cache and prints what was removed
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "service_ops.hpp"
#include "zorvek/core/update_progress.hpp"
#include "zorvek/service/download_and_apply.hpp"
#include "zorvek/update/clear_cache.hpp"
#include "zorvek/update/record_json.hpp"

namespace zorvek::devtool {

namespace {

struct UpdateArguments {
    // Cancel the operation this long after it started; no cancel when absent.
    std::optional<std::uint64_t> cancel_after_ms;
};

// No arguments, or "--cancel-after-ms N"; anything else is refused.
std::optional<UpdateArguments> parse_update_arguments(const Arguments& args) {
    UpdateArguments parsed;
    if (args.empty()) {
        return parsed;
    }
    if (args.size() != 2 || args[0] != "--cancel-after-ms") {
        return std::nullopt;
    }
    const std::string_view text = args[1];
    std::uint64_t milliseconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    parsed.cancel_after_ms = milliseconds;
    return parsed;
}

// A second thread that cancels the running operation after a delay, as the shell's cancel command does
// while the update command holds the service: through the lock-free cancellation handle. It gives up
// when the operation ends first.
class DelayedCancel {
public:
    DelayedCancel(update::CancellationToken token, std::chrono::milliseconds delay)
        : thread_([this, token = std::move(token), delay] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, delay, [this] { return done_; })) {
                  token.cancel();
              }
          }) {}
    DelayedCancel(const DelayedCancel&) = delete;
    DelayedCancel& operator=(const DelayedCancel&) = delete;

    ~DelayedCancel() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

core::CoreResult<std::string> run_update(ServiceOpContext& context) {
    const std::optional<std::uint64_t> cancel_after = parse_update_arguments(context.arguments)->cancel_after_ms;
    std::optional<DelayedCancel> canceller;
    if (cancel_after) {
        canceller.emplace(context.service.cancellation_handle(), std::chrono::milliseconds(*cancel_after));
    }
    auto status = service::download_and_apply_update(context.service, [&](core::UpdateProgress progress) {
        context.out << "progress "
                    << update::record_json_text(progress, json::Layout::Compact,
                                                [](json::Writer& writer, const core::UpdateProgress& value) {
                                                    core::serialize_update_progress(writer, value);
                                                })
                    << std::endl;
    });
    canceller.reset();
    if (!status.ok()) {
        return std::move(status).failure();
    }
    return update::record_json_text(status.value(), json::Layout::Compact, update::write_launcher_status);
}

core::CoreResult<std::string> run_repair(ServiceOpContext& context) {
    (void)context.service.check_for_updates();
    auto status = context.service.repair_installation();
    if (!status.ok()) {
        return std::move(status).failure();
    }
    return update::record_json_text(status.value(), json::Layout::Compact, update::write_launcher_status);
}

core::CoreResult<std::string> run_clear_cache(ServiceOpContext& context) {
    auto result = context.service.clear_download_cache();
    if (!result.ok()) {
        return std::move(result).failure();
    }
    return update::record_json_text(result.value(), json::Layout::Compact, update::write_cache_cleanup_result);
}

}  // namespace

void add_service_update_ops(ServiceOpTable& table) {
    table.push_back({{"update"}, 0, "update [--cancel-after-ms N]", run_update,
                     [](const Arguments& args) { return parse_update_arguments(args).has_value(); }});
    table.push_back({{"repair"}, 0, "repair", run_repair, {}});
    table.push_back({{"clear-cache"}, 0, "clear-cache", run_clear_cache, {}});
}

}  // namespace zorvek::devtool
