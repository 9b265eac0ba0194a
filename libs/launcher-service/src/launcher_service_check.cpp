// The update check, its retry and the news of the launcher service.
#include "zorvek/service/launcher_service.hpp"

#include <utility>

#include "zorvek/update/check_for_updates.hpp"
#include "zorvek/update/fetch_news.hpp"

namespace zorvek::service {

core::CoreResult<update::UpdateCheckResultDto> LauncherService::check_for_updates(update::EarlierCancel earlier_cancel) {
    log_info("check_for_updates", "update check requested");
    // A cancel from before this check is forgotten; one from now on ends it.
    update::forget_earlier_cancels(update_service_.cancellation(), earlier_cancel);
    // A check is refused in `failed` and `blocked`, so it leaves them first: otherwise a launcher blocked by
    // a short outage, or failed by one bad download, could not look again until restarted.
    if (auto left = leave_failure(); !left.ok()) {
        return fail_recorded(std::move(left).error());
    }
    auto plan = update::check_for_updates_flow(update_service_);
    if (!plan.ok()) {
        return fail_recorded(std::move(plan).error());
    }
    last_error_.reset();
    auto status = status_snapshot();
    if (!status.ok()) {
        return std::move(status).failure();
    }
    return update::UpdateCheckResultDto{std::move(plan).value(), std::move(status).value()};
}

core::CoreResult<update::UpdateCheckResultDto> LauncherService::retry_last_operation(
    update::EarlierCancel earlier_cancel) {
    log_info("retry_last_operation", "retry requested");
    last_error_.reset();
    return check_for_updates(earlier_cancel);
}

std::vector<contract::LauncherNews> LauncherService::get_news() {
    auto news = update::fetch_news(update_service_);
    if (news.ok()) {
        return std::move(news).value();
    }
    // News never fails the launcher: an unreachable server shows nothing and leaves the last error as
    // it was; any other failure is shown as the last error. No log line either way.
    if (news.error().kind != core::ErrorKind::UpdateServerUnavailable) {
        last_error_ = core::to_error_dto(news.error());
    }
    return {};
}

}  // namespace zorvek::service
