// Planned files of releases published by zorvek-publish fetched into a staging folder from nginx and from
// the fault server on 127.0.0.1: resume, the size checks, verification before the final name, modes,
// cancellation and the progress reports.
#include "zorvek/update/download_planned_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "download_test_support.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::update {
namespace {

using namespace std::chrono_literals;
using test::after_file_reports;
using test::answer;
using test::downloaded_path;
using test::expect_error;
using test::mode_of;
using test::partial_path;
using test::first_install_plan;
using test::text_bytes;
using test::put_file;
using zorvek::testing::FaultServer;
using zorvek::testing::GameFiles;
using zorvek::testing::NginxServer;
using zorvek::testing::read_file;
using zorvek::testing::ReleaseRepository;
using zorvek::testing::TempFolder;

UpdateHttpClient client_for(const std::string& base_url) {
    return build_update_http_client(base_url, 5, core::development_origin_policy()).value();
}

// A staging folder for `plan` under a fresh runtime root, and a sink that keeps every report.
class StagedDownload {
public:
    explicit StagedDownload(contract::UpdatePlan plan)
        : staged_(stage_update(runtime_.paths(), test::shared(std::move(plan))).value()) {}

    const StagedUpdate& staged() const { return staged_; }
    const StagingArea& area() const { return staged_.staging; }

    core::CoreResult<void> run(const UpdateHttpClient& client, const CancellationToken& token = CancellationToken()) {
        reports.clear();
        return download_planned_files(client, staged_, token, [this](core::UpdateProgress progress) {
            reports.push_back(std::move(progress));
        });
    }

    std::vector<core::UpdateProgress> reports;

private:
    test::RuntimeFolder runtime_;
    StagedUpdate staged_;
};

// The requests nginx logged for one file, as "METHOD RANGE" ("-" without a range).
std::vector<std::string> requests_for(const NginxServer& server, std::size_t expected_lines, std::string_view uri) {
    std::vector<std::string> got;
    for (const auto& entry : server.wait_for_access_log(expected_lines)) {
        if (entry.uri == uri) {
            got.push_back(entry.method + " " + entry.range.value_or("-"));
        }
    }
    return got;
}

std::vector<std::string> requests_for(const FaultServer& server, std::string_view target) {
    std::vector<std::string> got;
    for (const auto& request : server.requests()) {
        if (request.target == target) {
            got.push_back(request.method + " " + request.range.value_or("-"));
        }
    }
    return got;
}

// Where the server keeps the files of release 2.0.0.
std::string uri_of(std::string_view path) { return "/game/files/2.0.0/" + std::string(path); }

// Release 2.0.0 of `files` published into a repository of its own; its first-install plan downloads
// every file.
class PublishedRelease {
public:
    explicit PublishedRelease(const GameFiles& files, std::vector<std::string> executables = {})
        : repository_(folder_ / "repository") {
        repository_.publish("2.0.0", files, {.executables = std::move(executables)});
    }

    contract::UpdatePlan plan() const { return first_install_plan(repository_, "2.0.0"); }
    // The plan with only `path` left to download.
    contract::UpdatePlan plan_of(std::string_view path) const {
        contract::UpdatePlan plan = first_install_plan(repository_, "2.0.0");
        std::erase_if(plan.files_to_download, [&](const contract::PlannedFile& file) { return file.path.as_str() != path; });
        return contract::finalize_update_plan(std::move(plan));
    }
    const ReleaseRepository& repository() const { return repository_; }

private:
    TempFolder folder_;
    ReleaseRepository repository_;
};

class PlannedDownloadNginx : public ::testing::Test {
protected:
    const GameFiles files_ = {
        {"bin/game", text_bytes(70000, 'g')},
        {"data/maps/a.pak", text_bytes(12345, 'm')},
        {"readme.txt", text_bytes(900, 'r')},
    };
    const std::vector<std::string> paths_ = {"bin/game", "data/maps/a.pak", "readme.txt"};
    PublishedRelease release_{files_, {"bin/game"}};
    const NginxServer& server_ = release_.repository().server();
    UpdateHttpClient client_ = client_for(release_.repository().origin());
};

TEST_F(PlannedDownloadNginx, AFirstRunFetchesEveryFileAndReportsAfterEach) {
    StagedDownload download(release_.plan());
    ASSERT_TRUE(download.run(client_).ok());

    for (const auto& [path, bytes] : files_) {
        const auto staged = downloaded_path(download.area(), path);
        EXPECT_TRUE(read_file(staged) == bytes) << path;
        EXPECT_EQ(mode_of(staged), path == "bin/game" ? 0755u : 0644u) << path;
        EXPECT_FALSE(std::filesystem::exists(partial_path(download.area(), path))) << path;
        EXPECT_EQ(requests_for(server_, 6, uri_of(path)), (std::vector<std::string>{"HEAD -", "GET -"}));
    }
    const auto reports = after_file_reports(download.reports);
    ASSERT_EQ(reports.size(), 3u);
    const std::uint64_t total = 70000 + 12345 + 900;
    const std::uint64_t done[] = {70000, 70000 + 12345, total};
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].files_completed, i + 1);
        EXPECT_EQ(reports[i].total_files, 3u);
        EXPECT_EQ(reports[i].overall_bytes_downloaded, done[i]);
        EXPECT_EQ(reports[i].total_bytes, total);
        EXPECT_EQ(reports[i].current_file, paths_[i]);
        EXPECT_EQ(reports[i].current_launcher_state, core::LauncherState::Downloading);
        // A few kilobytes: the run shows a rate only if it lasted a second, and then a time left that the
        // remaining bytes at that rate give.
        EXPECT_EQ(reports[i].estimated_remaining_seconds.has_value(), reports[i].bytes_per_second > 0);
        if (reports[i].bytes_per_second > 0) {
            EXPECT_LE(reports[i].bytes_per_second, done[i]);
            EXPECT_EQ(reports[i].estimated_remaining_seconds, (total - done[i]) / reports[i].bytes_per_second);
        }
    }
    EXPECT_EQ(download.reports.back(), reports.back()) << "the last report completes the last file";
}

TEST_F(PlannedDownloadNginx, FinishedFilesAreKeptWithoutARequestAndPartialOnesContinued) {
    StagedDownload download(release_.plan());
    // An earlier run finished the first file and left 3000 bytes of the second.
    put_file(downloaded_path(download.area(), "bin/game"), files_.at("bin/game"));
    put_file(partial_path(download.area(), "data/maps/a.pak"), files_.at("data/maps/a.pak").substr(0, 3000));

    ASSERT_TRUE(download.run(client_).ok());
    EXPECT_TRUE(read_file(downloaded_path(download.area(), "data/maps/a.pak")) == files_.at("data/maps/a.pak"));
    EXPECT_EQ(mode_of(downloaded_path(download.area(), "bin/game")), 0755u) << "a kept file gets its mode too";
    EXPECT_EQ(requests_for(server_, 4, uri_of("bin/game")), std::vector<std::string>{});
    EXPECT_EQ(requests_for(server_, 4, uri_of("data/maps/a.pak")),
              (std::vector<std::string>{"HEAD -", "GET bytes=3000-"}));

    const auto reports = after_file_reports(download.reports);
    ASSERT_EQ(reports.size(), 3u);
    // The finished file counts from the start, with no byte received for it: no rate yet.
    EXPECT_EQ(reports[0].overall_bytes_downloaded, 70000u + 3000);
    EXPECT_EQ(reports[0].bytes_per_second, 0u);
    EXPECT_EQ(reports[0].estimated_remaining_seconds, std::nullopt);
    EXPECT_EQ(reports[1].overall_bytes_downloaded, 70000u + 12345);
    // The rate counts only what this run received (9345 + 900 bytes), not what lay on disk: within the
    // first second that is too little for a rate, and over a longer run it stays below it.
    EXPECT_LE(reports[2].bytes_per_second, 12345u - 3000 + 900);

    // A run over a complete folder asks the server nothing.
    ASSERT_TRUE(download.run(client_).ok());
    EXPECT_EQ(server_.wait_for_access_log(5).size(), 4u);
    EXPECT_EQ(after_file_reports(download.reports).size(), 3u);
}

TEST_F(PlannedDownloadNginx, WrongFilesOnDiskAreDeletedAndFetchedAgain) {
    StagedDownload download(release_.plan());
    // A finished file with other bytes, a partial file longer than the file, a complete one with other bytes.
    put_file(downloaded_path(download.area(), "bin/game"), text_bytes(70000, 'x'));
    put_file(partial_path(download.area(), "data/maps/a.pak"), text_bytes(20000, 'm'));
    put_file(partial_path(download.area(), "readme.txt"), text_bytes(900, 'x'));

    const auto first = download.run(client_);
    ASSERT_FALSE(first.ok());
    // The complete partial file fails verification without a GET and is deleted, so it cannot fail again.
    expect_error(first.error(), core::ErrorKind::HashMismatch, "Downloaded file integrity check failed.",
                 "SHA-256 mismatch after download", "file.verify");
    EXPECT_FALSE(std::filesystem::exists(partial_path(download.area(), "readme.txt")));
    EXPECT_TRUE(read_file(downloaded_path(download.area(), "bin/game")) == files_.at("bin/game"));
    EXPECT_TRUE(read_file(downloaded_path(download.area(), "data/maps/a.pak")) == files_.at("data/maps/a.pak"));

    ASSERT_TRUE(download.run(client_).ok());
    EXPECT_TRUE(read_file(downloaded_path(download.area(), "readme.txt")) == files_.at("readme.txt"));
    EXPECT_EQ(requests_for(server_, 7, uri_of("bin/game")), (std::vector<std::string>{"HEAD -", "GET -"}));
    EXPECT_EQ(requests_for(server_, 7, uri_of("data/maps/a.pak")), (std::vector<std::string>{"HEAD -", "GET -"}));
    EXPECT_EQ(requests_for(server_, 7, uri_of("readme.txt")), (std::vector<std::string>{"HEAD -", "HEAD -", "GET -"}));
    EXPECT_EQ(after_file_reports(download.reports).back().overall_bytes_downloaded, 70000u + 12345 + 900);
}

TEST(PlannedDownload, AnEmptyFileIsFetchedLikeAnyOther) {
    const PublishedRelease release(GameFiles{{"empty.cfg", ""}});
    StagedDownload download(release.plan());
    ASSERT_TRUE(download.run(client_for(release.repository().origin())).ok());
    EXPECT_EQ(read_file(downloaded_path(download.area(), "empty.cfg")), "");
    ASSERT_EQ(download.reports.size(), 1u);
    EXPECT_EQ(download.reports[0].files_completed, 1u);
}

TEST(PlannedDownload, ServerAnswersThatTheDownloadMustHandle) {
    const std::string bytes = text_bytes(5000, 'f');
    const std::string tail = bytes.substr(2000);
    const struct {
        const char* name;
        std::string answers;                // for the case's file: HEAD first, then each GET
        std::optional<std::string> partial;  // the partial file before the run
        const char* error_operation;         // nullptr: the run succeeds
        std::vector<std::string> requests;
    } cases[] = {
        {"range ignored: fetched again whole",
         "[" + answer(200, bytes) + "," + answer(200, bytes) + "," + answer(200, bytes) + "]", bytes.substr(0, 2000),
         nullptr, {"HEAD -", "GET bytes=2000-", "GET -"}},
        {"range honoured",
         "[" + answer(200, bytes) + "," + answer(206, tail, R"("headers": [["Content-Range", "bytes 2000-4999/5000"]])") +
             "]",
         bytes.substr(0, 2000), nullptr, {"HEAD -", "GET bytes=2000-"}},
        {"HEAD without a length: checked after the fetch",
         "[" + answer(200, "", R"("content_length": false)") + "," + answer(200, bytes) + "]", std::nullopt, nullptr,
         {"HEAD -", "GET -"}},
        {"HEAD length other than the plan's", "[" + answer(200, bytes + "x") + "]", std::nullopt, "download.head",
         {"HEAD -"}},
        {"complete partial file: no GET", "[" + answer(200, bytes) + "]", bytes, nullptr, {"HEAD -"}},
        {"wrong bytes once: fetched again whole in the same run",
         "[" + answer(200, bytes) + "," + answer(200, text_bytes(5000, 'z')) + "," + answer(200, bytes) + "]",
         std::nullopt, nullptr, {"HEAD -", "GET -", "GET -"}},
        {"wrong bytes twice: the run fails", "[" + answer(200, text_bytes(5000, 'z')) + "]", std::nullopt,
         "file.verify", {"HEAD -", "GET -", "GET -"}},
    };
    // One release with a file for each case, one fault server answering for all of them.
    GameFiles files;
    std::string script = R"({"routes": {)";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "case" + std::to_string(i) + ".bin";
        files[name] = bytes;
        script += (i > 0 ? ", \"" : "\"") + uri_of(name) + "\": " + cases[i].answers;
    }
    const PublishedRelease release(files);
    FaultServer fault(script + "}}");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(i) + ".bin";
        StagedDownload download(release.plan_of(name));
        if (c.partial) {
            put_file(partial_path(download.area(), name), *c.partial);
        }
        const auto got = download.run(client_for(fault.base_url()));
        EXPECT_EQ(requests_for(fault, uri_of(name)), c.requests);
        if (c.error_operation != nullptr) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().kind, core::ErrorKind::HashMismatch);
            EXPECT_EQ(got.error().operation, c.error_operation);
            EXPECT_FALSE(std::filesystem::exists(downloaded_path(download.area(), name)));
            EXPECT_FALSE(std::filesystem::exists(partial_path(download.area(), name)))
                << "a file of full length with other bytes is not kept";
            continue;
        }
        ASSERT_TRUE(got.ok()) << core::launcher_error_debug_text(got.error());
        EXPECT_TRUE(read_file(downloaded_path(download.area(), name)) == bytes);
        // However often the file was asked for, it counts once.
        ASSERT_FALSE(download.reports.empty());
        EXPECT_EQ(download.reports.back().overall_bytes_downloaded, 5000u);
    }
}

TEST(PlannedDownload, TheHeadSizeCheckNamesItsError) {
    const PublishedRelease release(GameFiles{{"f.bin", text_bytes(5000)}});
    FaultServer fault(R"({"routes": {")" + uri_of("f.bin") + R"(": [{"status": 200, "body_size": 10}]}})");
    StagedDownload download(release.plan());
    const auto got = download.run(client_for(fault.base_url()));
    ASSERT_FALSE(got.ok());
    expect_error(got.error(), core::ErrorKind::HashMismatch, "Update file size is invalid.",
                 "server HEAD content length does not match manifest size", "download.head");
}

TEST(PlannedDownload, AShortAnswerKeepsItsBytesForTheNextRun) {
    const std::string bytes = text_bytes(5000, 'f');
    const PublishedRelease release(GameFiles{{"f.bin", bytes}});
    // The server closes after 3000 bytes without having declared a length: the body looks complete.
    FaultServer fault(R"({"routes": {")" + uri_of("f.bin") + R"(": [)" + answer(200, bytes) + "," +
                      answer(200, bytes.substr(0, 3000), R"("content_length": false)") + "]}}");
    StagedDownload download(release.plan());
    const auto got = download.run(client_for(fault.base_url()));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().diagnostic_message,
              "expected 5000 bytes but found 3000 bytes in " + core::display_path(partial_path(download.area(), "f.bin")));
    EXPECT_TRUE(read_file(partial_path(download.area(), "f.bin")) == bytes.substr(0, 3000));
}

TEST(PlannedDownload, AFileNotInTheManifestEndsTheRunBeforeAnyRequest) {
    const PublishedRelease release(GameFiles{{"a.bin", "aaaa"}});
    FaultServer fault(R"({"routes": {}})");
    contract::UpdatePlan plan = release.plan();
    plan.files_to_download.insert(plan.files_to_download.begin(),
                                  contract::PlannedFile{test::managed("stray.bin"), 1, std::string(64, 'e'),
                                                        "game/files/2.0.0/stray.bin", false});
    StagedDownload download(std::move(plan));
    const auto got = download.run(client_for(fault.base_url()));
    ASSERT_FALSE(got.ok());
    expect_error(got.error(), core::ErrorKind::ManifestValidation, "Update plan is invalid.",
                 "planned file is not present in manifest", "download.plan");
    EXPECT_EQ(fault.requests().size(), 0u);
}

TEST(PlannedDownload, ASetFlagEndsTheRunBeforeTheFirstFile) {
    const PublishedRelease release(GameFiles{{"a.bin", "aaaa"}});
    FaultServer fault(R"({"routes": {}})");
    StagedDownload download(release.plan());
    CancellationToken token;
    token.cancel();
    const auto got = download.run(client_for(fault.base_url()), token);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().user_message, "Update operation was cancelled.");
    EXPECT_EQ(got.error().operation, "download.cancel");
    EXPECT_EQ(fault.requests().size(), 0u);
    EXPECT_TRUE(token.is_cancelled()) << "the run reads the flag, never clears it";
}

// Also the rate of these reports: none in the first second of a run that has received less than 1 MiB
// (a rate from connection set-up and a few chunks once promised hours for a short download), then one
// measured over the run, with a time left no longer than the remaining bytes take at that rate.
TEST(PlannedDownload, ProgressWhileALargeFileArrivesAtMostFourTimesASecond) {
    const std::string bytes = text_bytes(40000, 's');
    const PublishedRelease release(GameFiles{{"big.bin", bytes}});
    // 40 chunks of 1000 bytes, 40 ms apart: about 1.6 s for the body.
    FaultServer fault(R"({"routes": {")" + uri_of("big.bin") + R"(": [)" + answer(200, bytes) + "," +
                      answer(200, bytes, R"("chunk_size": 1000, "chunk_delay_ms": 40)") + "]}}");
    StagedDownload download(release.plan());
    std::vector<std::chrono::steady_clock::time_point> when;
    CancellationToken token;
    // Taken before the run starts: each report's elapsed time below is at least the run's own.
    const auto started = std::chrono::steady_clock::now();
    const auto got = download_planned_files(client_for(fault.base_url()), download.staged(), token,
                                            [&](core::UpdateProgress progress) {
                                                when.push_back(std::chrono::steady_clock::now());
                                                download.reports.push_back(std::move(progress));
                                            });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(got.ok());
    const auto& reports = download.reports;
    ASSERT_GE(reports.size(), 4u) << "reports while the body arrives, then one for the finished file";
    EXPECT_LE(static_cast<long>(reports.size() - 1), elapsed / 250ms + 1);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].files_completed, 0u);
        EXPECT_EQ(reports[i].current_file, "big.bin");
        EXPECT_GT(reports[i].overall_bytes_downloaded, 0u);
        EXPECT_LE(reports[i].overall_bytes_downloaded, bytes.size());
        if (i > 0) {
            EXPECT_GT(reports[i].overall_bytes_downloaded, reports[i - 1].overall_bytes_downloaded);
            EXPECT_GE(when[i] - when[i - 1], 240ms);
        }
    }
    EXPECT_EQ(reports.back().files_completed, 1u);
    EXPECT_EQ(reports.back().overall_bytes_downloaded, bytes.size());

    EXPECT_EQ(reports.front().bytes_per_second, 0u) << "the first report comes after about 250 ms";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        const auto& report = reports[i];
        const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(when[i] - started).count();
        EXPECT_EQ(report.estimated_remaining_seconds.has_value(), report.bytes_per_second > 0);
        if (elapsed_ms < 1000) {
            EXPECT_EQ(report.bytes_per_second, 0u);
            continue;
        }
        // Past a second (with slack for the moment between the test's clock and the run's start) every
        // report has a rate, at least what arrived over the time the test saw.
        if (elapsed_ms >= 1100) {
            EXPECT_GT(report.bytes_per_second, 0u);
        }
        if (report.bytes_per_second == 0) {
            continue;
        }
        EXPECT_GE(report.bytes_per_second, report.overall_bytes_downloaded * 1000 / static_cast<std::uint64_t>(elapsed_ms));
        const std::uint64_t remaining = bytes.size() - report.overall_bytes_downloaded;
        EXPECT_LE(*report.estimated_remaining_seconds * report.bytes_per_second, remaining);
    }
    EXPECT_GT(reports.back().bytes_per_second, 0u) << "the body took more than a second";
    EXPECT_EQ(reports.back().estimated_remaining_seconds, 0u);
}

TEST(PartialDownload, PathAndLength) {
    const TempFolder folder;
    EXPECT_EQ(partial_download_path(folder / "bin/app.dat").value(), folder / "bin/app.dat.part");
    for (const std::filesystem::path& destination : {std::filesystem::path("/"), folder / "a" / "..",
                                                    folder / std::string("bad\xff")}) {
        const auto refused = partial_download_path(destination);
        ASSERT_FALSE(refused.ok()) << destination;
        EXPECT_EQ(refused.error().diagnostic_message,
                  "download destination has no file name: " + core::display_path(destination));
        EXPECT_EQ(refused.error().operation, "download.part_path");
    }

    EXPECT_EQ(partial_download_len(folder / "missing.part").value(), 0u);
    zorvek::testing::write_file(folder / "half.part", "12345");
    EXPECT_EQ(partial_download_len(folder / "half.part").value(), 5u);
    // Under a file rather than a folder: not simply absent.
    const auto blocked = partial_download_len(folder / "half.part" / "x.part");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().operation, "download.part_len");
    EXPECT_EQ(blocked.error().kind, core::ErrorKind::Filesystem);
}

}  // namespace
}  // namespace zorvek::update
