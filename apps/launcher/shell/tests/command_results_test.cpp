// The JSON texts of command results and event payloads, record by record, against golden texts: keys
// in order, every key written, absent values as null, escapes by the JSON standard, non-ASCII letters
// unescaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvek/json/reader.hpp"
#include "zorvek/shell/command_results.hpp"

namespace zorvek::shell {
namespace {

// Parses a golden text with the given record reader; a parse error is reported with the reader's
// formatted message. The test then writes the parsed record back and expects the same text, so
// reading and writing must agree key by key.
template <class Read>
auto read_golden(std::string_view text, Read read) {
    auto record = json::read_document(text, read);
    EXPECT_TRUE(record.ok()) << (record.ok() ? "" : json::format_error(record.error()));
    return std::move(record).value();
}

// One 64-digit hexadecimal value, reused wherever a record needs a SHA-256 field.
const std::string kSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

core::LauncherErrorDto hash_error() {
    return {"HASH_MISMATCH", "Falha na verificacao de integridade.", "file \"bin/game.exe\"\\data\nsecond line",
            "download.verify", true};
}
const std::string kHashErrorJson =
    R"({"code":"HASH_MISMATCH","message":"Falha na verificacao de integridade.",)"
    R"("diagnosticMessage":"file \"bin/game.exe\"\\data\nsecond line","operation":"download.verify","retryable":true})";

// Fields in order: 1048576 bytes done of 4194304, current file, 1 of 3 files, 524288 bytes per
// second, 6 seconds left. The values are given, not computed; 6 matches the 3145728 remaining
// bytes at 524288 per second.
core::UpdateProgress halfway() {
    return {1048576, 4194304, "bin/game.exe", 1, 3, 524288, 6, core::LauncherState::Downloading};
}
const std::string kHalfwayJson =
    R"({"overall_bytes_downloaded":1048576,"total_bytes":4194304,"current_file":"bin/game.exe","files_completed":1,)"
    R"("total_files":3,"bytes_per_second":524288,"estimated_remaining_seconds":6,"current_launcher_state":"downloading"})";

// Only the state and the text are set; the golden text shows the defaults of the rest as false and
// null.
update::LauncherStatusDto idle_status() {
    update::LauncherStatusDto status;
    status.state = core::LauncherState::Idle;
    status.status_text = "Aguardando verificacao do jogo";
    return status;
}
const std::string kIdleJson =
    R"({"state":"idle","playEnabled":false,"installedVersion":null,"targetVersion":null,"updateRequired":false,)"
    R"("operationId":null,"statusText":"Aguardando verificacao do jogo","lastError":null,"progress":null})";

TEST(CommandResults, StatusErrorAndProgress) {
    // Nothing optional present: every key still written, with null.
    EXPECT_EQ(result_json(idle_status()), kIdleJson);

    // Every optional field is filled, and the last error and the progress are nested as whole
    // records.
    update::LauncherStatusDto downloading;
    downloading.state = core::LauncherState::Downloading;
    downloading.play_enabled = false;
    downloading.installed_version = "1.0.0";
    downloading.target_version = "1.1.0";
    downloading.update_required = true;
    downloading.operation_id = "3f2c1a9e-7b1d-4c55-9a0e-5d6f7a8b9c0d";
    // The accented letter and the ellipsis must appear unescaped in the output.
    downloading.status_text = "Baixando atualização…";
    downloading.last_error = hash_error();
    downloading.progress = halfway();
    // The nested records are written with exactly the same text they have when written alone.
    EXPECT_EQ(result_json(downloading),
              R"({"state":"downloading","playEnabled":false,"installedVersion":"1.0.0","targetVersion":"1.1.0",)"
              R"("updateRequired":true,"operationId":"3f2c1a9e-7b1d-4c55-9a0e-5d6f7a8b9c0d",)"
              R"("statusText":"Baixando atualização…","lastError":)" +
                  kHashErrorJson + R"(,"progress":)" + kHalfwayJson + "}");

    // The same texts serve as the payloads of "launcher://operation-failed" and "launcher://update-progress".
    EXPECT_EQ(result_json(hash_error()), kHashErrorJson);
    EXPECT_EQ(result_json(halfway()), kHalfwayJson);
    // The current file and the remaining time are absent and come out as null, while the zero
    // counts stay numbers.
    core::UpdateProgress unknown_rest{0, 0, std::nullopt, 0, 0, 0, std::nullopt, core::LauncherState::Downloading};
    EXPECT_EQ(result_json(unknown_rest),
              R"({"overall_bytes_downloaded":0,"total_bytes":0,"current_file":null,"files_completed":0,"total_files":0,)"
              R"("bytes_per_second":0,"estimated_remaining_seconds":null,"current_launcher_state":"downloading"})");
}

TEST(CommandResults, UpdateCheckResultCarriesThePlanWithItsManifest) {
    // The manifest mixes an executable file with a permission mode and a previous hash against a
    // compressed file with a non-ASCII path and nulls, so both forms of each field are covered.
    const std::string manifest =
        R"({"manifest_version":1,"product":"zorvek-online-game","game_version":"1.1.0","channel":"stable",)"
        R"("platform":"linux","architecture":"x86_64","published_at_utc":"2025-03-01T10:00:00Z",)"
        R"("base_url":"http://127.0.0.1:7878/","files":[)"
        R"({"path":"bin/game.exe","size_bytes":3,"sha256":")" + kSha + R"(","executable":true,"compressed":false,)"
        R"("relative_url":"game/files/1.1.0/bin/game.exe","previous_sha256":")" + kSha + R"(","permissions_mode":493},)"
        R"({"path":"data/ação.pak","size_bytes":0,"sha256":")" + kSha + R"(","executable":false,"compressed":true,)"
        R"("relative_url":"game/files/1.1.0/data/a.pak","previous_sha256":null,"permissions_mode":null}],)"
        R"("executable_path":"bin/game.exe","total_size_bytes":3,)"
        R"("signature":{"algorithm":"ed25519","signature":"c2lnbmF0dXJl","key_id":null}})";
    // The plan embeds the whole manifest object and its hash, and lists one file to download and
    // one managed file to remove.
    const std::string plan =
        R"({"operation_id":"8d0f6a2e-1b3c-4d5e-8f9a-0b1c2d3e4f5a","from_version":null,"to_version":"1.1.0",)"
        R"("files_to_download":[{"path":"bin/game.exe","size_bytes":3,"sha256":")" + kSha +
        R"(","relative_url":"game/files/1.1.0/bin/game.exe","executable":true}],"files_already_valid":[],)"
        R"("managed_files_to_remove":["data/old.pak"],"total_download_bytes":3,"required_disk_bytes":3,)"
        R"("executable_path":"bin/game.exe","update_required":true,"reason":"1 file(s) need download",)"
        R"("manifest":)" + manifest + R"(,"manifest_sha256":")" + kSha + R"("})";
    // The plan is read from the golden text and shared as a const record; writing the result must
    // give that text back unchanged inside "plan".
    const update::UpdateCheckResultDto result{
        std::make_shared<const contract::UpdatePlan>(read_golden(plan, contract::deserialize_update_plan)),
        idle_status()};
    EXPECT_EQ(result_json(result), R"({"plan":)" + plan + R"(,"status":)" + kIdleJson + "}");

    // An installation that is up to date still sends a whole plan, with update_required false.
    contract::UpdatePlan up_to_date = *result.plan;
    up_to_date.update_required = false;
    const update::UpdateCheckResultDto current{std::make_shared<const contract::UpdatePlan>(std::move(up_to_date)),
                                               idle_status()};
    const std::string text = result_json(current);
    // Only the flag and the opening of the plan are checked, which shows the whole plan is
    // written, not a bare flag.
    EXPECT_NE(text.find(R"("update_required":false)"), std::string::npos);
    EXPECT_EQ(text.rfind(R"({"plan":{"operation_id":)", 0), 0u);
}

TEST(CommandResults, SettingsHistoriesNewsAppInfoAndPaths) {
    core::LauncherSettings settings;
    settings.update_base_url = "https://updates.zorvek.example";
    // The backslashes of the Windows path come out doubled in JSON.
    settings.game_install_directory = "C:\\Jogos\\Zorvek Online";
    // The channel is written as its lowercase text, "beta".
    settings.update_channel = contract::UpdateChannel::Beta;
    settings.close_launcher_on_play = false;
    settings.allow_offline_play = true;
    settings.max_parallel_downloads = 16;
    settings.request_timeout_seconds = 300;
    EXPECT_EQ(result_json(settings),
              R"({"update_base_url":"https://updates.zorvek.example","game_install_directory":"C:\\Jogos\\Zorvek Online",)"
              R"("update_channel":"beta","close_launcher_on_play":false,"allow_offline_play":true,)"
              R"("max_parallel_downloads":16,"request_timeout_seconds":300})");

    // An operation still under way has no end, error code or message yet.
    const std::vector<update::UpdateHistoryDto> history = {
        {"a1", std::nullopt, "1.0.0", "download", "started", "2025-03-01T10:00:00Z", std::nullopt, std::nullopt,
         std::nullopt, 0, 0},
        {"a2", "1.0.0", "1.1.0", "apply", "failed", "2025-03-01T10:05:00Z", "2025-03-01T10:06:00Z", "APPLY",
         "Não foi possível", 4096, 2},
    };
    // History records use camelCase keys, while the settings above keep snake_case.
    EXPECT_EQ(result_json(history),
              R"([{"id":"a1","fromVersion":null,"toVersion":"1.0.0","operation":"download","status":"started",)"
              R"("startedAtUtc":"2025-03-01T10:00:00Z","finishedAtUtc":null,"errorCode":null,"errorMessage":null,)"
              R"("bytesDownloaded":0,"filesChanged":0},)"
              R"({"id":"a2","fromVersion":"1.0.0","toVersion":"1.1.0","operation":"apply","status":"failed",)"
              R"("startedAtUtc":"2025-03-01T10:05:00Z","finishedAtUtc":"2025-03-01T10:06:00Z","errorCode":"APPLY",)"
              R"("errorMessage":"Não foi possível","bytesDownloaded":4096,"filesChanged":2}])");
    // An empty list is written as "[]", not as null or an empty text.
    EXPECT_EQ(result_json(std::vector<update::UpdateHistoryDto>{}), "[]");

    // A repair still under way has no release, end or error; a completed one keeps its error
    // fields as null.
    const std::vector<update::RepairHistoryDto> repairs = {
        {"r1", std::nullopt, "started", "2025-03-02T08:00:00Z", std::nullopt, 0, 0, std::nullopt, std::nullopt},
        {"r2", "1.1.0", "completed", "2025-03-02T09:00:00Z", "2025-03-02T09:01:00Z", 120, 3, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(result_json(repairs),
              R"([{"id":"r1","releaseVersion":null,"status":"started","startedAtUtc":"2025-03-02T08:00:00Z",)"
              R"("finishedAtUtc":null,"filesChecked":0,"filesRepaired":0,"errorCode":null,"errorMessage":null},)"
              R"({"id":"r2","releaseVersion":"1.1.0","status":"completed","startedAtUtc":"2025-03-02T09:00:00Z",)"
              R"("finishedAtUtc":"2025-03-02T09:01:00Z","filesChecked":120,"filesRepaired":3,"errorCode":null,)"
              R"("errorMessage":null}])");
    EXPECT_EQ(result_json(std::vector<update::RepairHistoryDto>{}), "[]");

    // The first item has a body with a newline and quotes, null links and a negative priority; the
    // second fills every optional field.
    const std::string news_items[] = {
        R"({"id":"n1","title":"Temporada nova","summary":"Resumo","body":"Linha 1\nLinha \"2\"","image_url":null,)"
        R"("link_url":null,"published_at_utc":"2025-03-01T10:00:00Z","expires_at_utc":null,"priority":-5,"locale":"pt-BR"})",
        R"({"id":"n2","title":"Manutenção","summary":"s","body":"b","image_url":"https://img.example/a.png",)"
        R"("link_url":"https://zorvek.example/n2","published_at_utc":"2025-03-02T10:00:00Z",)"
        R"("expires_at_utc":"2025-04-02T10:00:00Z","priority":10,"locale":"pt-BR"})",
    };
    // Each item is read from its golden text and must be written back as that same text inside the
    // array.
    const std::vector<contract::LauncherNews> news = {read_golden(news_items[0], contract::deserialize_launcher_news),
                                                      read_golden(news_items[1], contract::deserialize_launcher_news)};
    EXPECT_EQ(result_json(news), "[" + news_items[0] + "," + news_items[1] + "]");
    EXPECT_EQ(result_json(std::vector<contract::LauncherNews>{}), "[]");

    // The app info keeps snake_case keys, matching the record the get_app_info command returns.
    EXPECT_EQ(result_json(AppInfo{"0.1.3", "linux", "x86_64", "/home/jogador/.local/share/ZorvekOnline"}),
              R"({"launcher_version":"0.1.3","platform":"linux","architecture":"x86_64",)"
              R"("zorvek_home":"/home/jogador/.local/share/ZorvekOnline"})");

    // The cache cleanup keeps snake_case keys, and counts beyond 32 bits whole.
    EXPECT_EQ(result_json(update::CacheCleanupResultDto{3, 0}),
              R"({"removed_download_entries":3,"removed_staging_directories":0})");
    // 4294967296 is one past the largest 32-bit count and must be written in full, not wrapped.
    EXPECT_EQ(result_json(update::CacheCleanupResultDto{0, 4294967296u}),
              R"({"removed_download_entries":0,"removed_staging_directories":4294967296})");

    // The launch result, also the payload of "launcher://game-launch-started".
    launch::LaunchResultDto started{true, 4242, "/tmp/zorvek/dummy-game-started.txt", std::nullopt, true};
    // A missing launch context path comes out as null.
    EXPECT_EQ(result_json(started),
              R"({"started":true,"processId":4242,"markerFile":"/tmp/zorvek/dummy-game-started.txt",)"
              R"("launchContextPath":null,"shouldCloseLauncher":true})");
    // 4294967295, the largest 32-bit value, is written whole as a process id.
    EXPECT_EQ(result_json(launch::LaunchResultDto{true, 4294967295u, std::nullopt, std::nullopt, false}),
              R"({"started":true,"processId":4294967295,"markerFile":null,"launchContextPath":null,)"
              R"("shouldCloseLauncher":false})");

    // Paths: a JSON string; bytes that are not UTF-8 become U+FFFD, other letters stay as they are.
    EXPECT_EQ(path_result_json("/home/joão/logs"), "\"/home/joão/logs\"");
    // The byte 0xff is not valid UTF-8 and becomes the three bytes of U+FFFD, while the quote
    // after it is escaped as \".
    EXPECT_EQ(path_result_json("/tmp/a\xff\"b"), "\"/tmp/a\xef\xbf\xbd\\\"b\"");
}

TEST(CommandResults, BackendRecordsAndTheGameTicket) {
    // Nobody signed in: every key, each absent value as null.
    EXPECT_EQ(result_json(backend::AuthSessionStatus{}),
              R"({"authenticated":false,"account":null,"accessTokenExpiresAtUtc":null,"refreshTokenExpiresAtUtc":null})");

    // Signed in: the account and the two expiry times, never a token.
    const backend::AuthTokenResponse session{
        {"acc-7", "jogador_um", "active"}, "Bearer", "access-token-value", "2025-03-01T11:00:00Z",
        "refresh-token-value", "2025-03-31T10:00:00Z"};
    // The status taken from a token response keeps the account and both expiry times; the token
    // texts are absent from the written record.
    const std::string signed_in = result_json(backend::auth_session_status_from_token(session));
    EXPECT_EQ(signed_in,
              R"({"authenticated":true,"account":{"accountId":"acc-7","loginId":"jogador_um","status":"active"},)"
              R"("accessTokenExpiresAtUtc":"2025-03-01T11:00:00Z","refreshTokenExpiresAtUtc":"2025-03-31T10:00:00Z"})");

    // Reachable: the version record is present and the error is null.
    const backend::CoreStatus reachable{"http://127.0.0.1:8080", true, true,
                                        backend::SystemVersionResponse{"zorvek-core", "2.4.0", "development", "v1",
                                                                       "2025-03-01T10:00:00Z"},
                                        std::nullopt};
    EXPECT_EQ(result_json(reachable),
              R"({"baseUrl":"http://127.0.0.1:8080","live":true,"ready":true,)"
              R"("version":{"serviceName":"zorvek-core","applicationVersion":"2.4.0","environment":"development",)"
              R"("apiContractVersion":"v1","serverTimeUtc":"2025-03-01T10:00:00Z"},"error":null})");
    // Down: no version and an error record, written as null and as an object.
    const backend::CoreStatus down{"http://127.0.0.1:8080", false, false, std::nullopt,
                                   backend::CoreStatusError{"UPDATE_SERVER_UNAVAILABLE", "API do jogo indisponível."}};
    EXPECT_EQ(result_json(down),
              R"({"baseUrl":"http://127.0.0.1:8080","live":false,"ready":false,"version":null,)"
              R"("error":{"code":"UPDATE_SERVER_UNAVAILABLE","message":"API do jogo indisponível."}})");

    // The directory is passed on as received: an empty one, and a port the launch would refuse.
    EXPECT_EQ(result_json(backend::ServerDirectoryResponse{}), R"({"servers":[]})");
    // The second server has port -1 and quotes in its channel name, both written as given, the
    // quotes escaped.
    const backend::ServerDirectoryResponse directory{{
        {{"sa", "América do Sul"}, {"s1", "Aurora"}, {"c1", "Canal 1"}, "online", "127.0.0.1", 7777, "1"},
        {{"sa", "América do Sul"}, {"s2", "Bruma"}, {"c9", "Canal \"9\""}, "maintenance", "10.0.0.2", -1, "1"},
    }};
    EXPECT_EQ(result_json(directory),
              R"({"servers":[{"region":{"regionId":"sa","regionName":"América do Sul"},)"
              R"("server":{"serverId":"s1","serverName":"Aurora"},"channel":{"channelId":"c1","channelName":"Canal 1"},)"
              R"("status":"online","host":"127.0.0.1","udpPort":7777,"protocolVersion":"1"},)"
              R"({"region":{"regionId":"sa","regionName":"América do Sul"},)"
              R"("server":{"serverId":"s2","serverName":"Bruma"},"channel":{"channelId":"c9","channelName":"Canal \"9\""},)"
              R"("status":"maintenance","host":"10.0.0.2","udpPort":-1,"protocolVersion":"1"}]})");

    // The page's ticket: the backend's ticket without its secret.
    const backend::GameTicketCreateResponse ticket{"t-1", "ticket-secret-value", "2025-03-01T10:05:00Z", "inst-3",
                                                   "127.0.0.1", 7777, "1"};
    // game_ticket_dto_from drops the ticket's secret, the second field of the backend record, and
    // keeps the rest in the same order.
    const std::string page_ticket = result_json(game_ticket_dto_from(ticket));
    EXPECT_EQ(page_ticket, R"({"ticketId":"t-1","expiresAtUtc":"2025-03-01T10:05:00Z","serverInstanceId":"inst-3",)"
                           R"("host":"127.0.0.1","udpPort":7777,"protocolVersion":"1"})");
    // A negative port is written as it is, with no check on its range.
    EXPECT_EQ(result_json(GameTicketDto{"t-2", "2025-03-01T10:05:00Z", "inst-3", "h", -7, "1"}),
              R"({"ticketId":"t-2","expiresAtUtc":"2025-03-01T10:05:00Z","serverInstanceId":"inst-3",)"
              R"("host":"h","udpPort":-7,"protocolVersion":"1"})");
}

}  // namespace
}  // namespace zorvek::shell
