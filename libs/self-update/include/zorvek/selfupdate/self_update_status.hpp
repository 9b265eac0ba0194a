#pragma once

// The records of the launcher's own update as the page receives them, as command results and as the
// payloads of "launcher://self-update-status" and "launcher://self-update-progress".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvek::selfupdate {

inline constexpr std::string_view kSelfUpdateStatusEvent = "launcher://self-update-status";
inline constexpr std::string_view kSelfUpdateProgressEvent = "launcher://self-update-progress";

// The state words and their fixed messages.
namespace state {
inline constexpr std::string_view kChecking = "checking";
inline constexpr std::string_view kUpToDate = "up_to_date";
inline constexpr std::string_view kAvailable = "available";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kDownloading = "downloading";
inline constexpr std::string_view kInstalling = "installing";
inline constexpr std::string_view kInstalled = "installed";
}  // namespace state

namespace message {
inline constexpr std::string_view kChecking = "Verificando atualizacao do launcher.";
inline constexpr std::string_view kUpToDate = "Launcher atualizado.";
inline constexpr std::string_view kAvailable = "Atualizacao do launcher disponivel.";
inline constexpr std::string_view kFailed = "Nao foi possivel verificar atualizacao do launcher.";
inline constexpr std::string_view kDownloading = "Baixando atualizacao assinada do launcher.";
inline constexpr std::string_view kInstalling = "Instalando atualizacao assinada do launcher.";
inline constexpr std::string_view kInstalled = "Atualizacao instalada. O launcher sera reiniciado.";
}  // namespace message

struct SelfUpdateStatus {
    std::string state;
    std::string current_version;
    std::optional<std::string> available_version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::string> download_url;
    std::string message;
    bool update_available = false;

    friend bool operator==(const SelfUpdateStatus&, const SelfUpdateStatus&) = default;
};

struct SelfUpdateProgress {
    // Bytes received so far; stays at the largest value instead of wrapping.
    std::uint64_t downloaded_bytes = 0;
    // The answer's Content-Length, when it had a plain decimal one.
    std::optional<std::uint64_t> total_bytes;

    friend bool operator==(const SelfUpdateProgress&, const SelfUpdateProgress&) = default;
};

// Every status but "available" and "downloading": the running launcher's version as the current
// version, no notes, date or address, no update available.
SelfUpdateStatus self_update_status(std::string_view launcher_version, std::string_view state_word,
                                    std::optional<std::string> release_version, std::string_view message_text);

// {"state","currentVersion","availableVersion","notes","pubDate","downloadUrl","message","updateAvailable"}
std::string serialize_self_update_status(const SelfUpdateStatus& status);

// {"state":"downloading","downloadedBytes":N,"totalBytes":N or null}
std::string serialize_self_update_progress(const SelfUpdateProgress& progress);

// `total + block`, held at the largest 64-bit value.
std::uint64_t add_saturating(std::uint64_t total, std::uint64_t block) noexcept;

}  // namespace zorvek::selfupdate
