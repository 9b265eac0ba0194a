/*
 * Builds self-update status records and writes them, and download progress, as compact JSON
 * objects with fixed camelCase keys.
 */
#include "zorvek/selfupdate/self_update_status.hpp"

#include <limits>

#include "zorvek/json/writer.hpp"

namespace zorvek::selfupdate {

SelfUpdateStatus self_update_status(std::string_view launcher_version, std::string_view state_word,
                                    std::optional<std::string> release_version, std::string_view message_text) {
    // notes, pub_date and download_url are left unset here, so they serialize as null unless a
    // caller fills them.
    SelfUpdateStatus status;
    status.state = std::string(state_word);
    status.current_version = std::string(launcher_version);
    status.available_version = std::move(release_version);
    status.message = std::string(message_text);
    return status;
}

std::string serialize_self_update_status(const SelfUpdateStatus& status) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    writer.key("state");
    writer.string(status.state);
    writer.key("currentVersion");
    writer.string(status.current_version);
    writer.key("availableVersion");
    // Absent optionals are written as JSON null, so every key is always present.
    writer.string_or_null(status.available_version);
    writer.key("notes");
    writer.string_or_null(status.notes);
    writer.key("pubDate");
    writer.string_or_null(status.pub_date);
    writer.key("downloadUrl");
    writer.string_or_null(status.download_url);
    writer.key("message");
    writer.string(status.message);
    writer.key("updateAvailable");
    writer.boolean(status.update_available);
    writer.end_object();
    return out;
}

std::string serialize_self_update_progress(const SelfUpdateProgress& progress) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    writer.key("state");
    // Progress objects always report the downloading state.
    writer.string(state::kDownloading);
    writer.key("downloadedBytes");
    writer.u64(progress.downloaded_bytes);
    writer.key("totalBytes");
    if (progress.total_bytes) {
        writer.u64(*progress.total_bytes);
    } else {
        writer.null();
    }
    writer.end_object();
    return out;
}

std::uint64_t add_saturating(std::uint64_t total, std::uint64_t block) noexcept {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Example: a total of the maximum minus 5, plus a block of 10, returns the maximum instead of
    // wrapping.
    return block > kMax - total ? kMax : total + block;
}

}  // namespace zorvek::selfupdate
