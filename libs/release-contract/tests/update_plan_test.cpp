#include <gtest/gtest.h>

#include "manifest_fixture.hpp"
#include "zorvek/contract/update_plan.hpp"

namespace zorvek::contract {
namespace {

using test::kCompactManifest;
using test::kPrettyManifest;
using test::manifest_of;
using test::replaced;

SemanticVersion version(const char* text) { return SemanticVersion::from_str(text).value(); }
ManagedPath path(const char* text) { return ManagedPath::from_string(text).value(); }

constexpr std::string_view kManifestDigest = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// The plan of an update from 1.1.0: the executable to download, the data file valid, one file to remove.
UpdatePlan sample_plan() {
    const GameManifest manifest = manifest_of(kCompactManifest);
    UpdatePlan plan = new_update_plan(version("1.1.0"), manifest, std::string(kManifestDigest));
    plan.operation_id = "5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f";
    plan.files_to_download.push_back(planned_file_from_manifest_file(manifest.payload.files[0]));
    plan.files_already_valid.push_back(planned_file_from_manifest_file(manifest.payload.files[1]));
    plan.managed_files_to_remove.push_back(path("old/x.dat"));
    return finalize_update_plan(std::move(plan));
}

std::string indented(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out.push_back(c);
        if (c == '\n') {
            out += "  ";
        }
    }
    return out;
}

const std::string kPlanHead = R"({
  "operation_id": "5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f",
  "from_version": "1.1.0",
  "to_version": "1.2.0",
  "files_to_download": [
    {
      "path": "bin/game.exe",
      "size_bytes": 1024,
      "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "relative_url": "game/files/1.2.0/bin/game.exe",
      "executable": true
    }
  ],
  "files_already_valid": [
    {
      "path": "data/a.pak",
      "size_bytes": 10,
      "sha256": "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",
      "relative_url": "game/files/1.2.0/data/a.pak",
      "executable": false
    }
  ],
  "managed_files_to_remove": [
    "old/x.dat"
  ],
  "total_download_bytes": 1024,
  "required_disk_bytes": 1025,
  "executable_path": "bin/game.exe",
  "update_required": true,
  "reason": "Update to 1.2.0 is required.",
  "manifest": )";
const std::string kPlanTail = R"(,
  "manifest_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
})";
const std::string kPrettyPlan = kPlanHead + indented(kPrettyManifest) + kPlanTail;

const std::string kCompactPlan =
    R"({"operation_id":"5f0c6f4e-2b1d-4c3a-9e8f-0a1b2c3d4e5f","from_version":"1.1.0","to_version":"1.2.0",)"
    R"("files_to_download":[{"path":"bin/game.exe","size_bytes":1024,)"
    R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
    R"("relative_url":"game/files/1.2.0/bin/game.exe","executable":true}],)"
    R"("files_already_valid":[{"path":"data/a.pak","size_bytes":10,)"
    R"("sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",)"
    R"("relative_url":"game/files/1.2.0/data/a.pak","executable":false}],)"
    R"("managed_files_to_remove":["old/x.dat"],"total_download_bytes":1024,"required_disk_bytes":1025,)"
    R"("executable_path":"bin/game.exe","update_required":true,"reason":"Update to 1.2.0 is required.",)"
    R"("manifest":)" + kCompactManifest +
    R"(,"manifest_sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})";

std::string written(const UpdatePlan& plan, json::Layout layout) {
    std::string out;
    json::Writer writer(out, layout);
    serialize_update_plan(writer, plan);
    return out;
}

json::Result<UpdatePlan> read_plan(std::string_view text) { return json::read_document(text, deserialize_update_plan); }

TEST(UpdatePlanJson, WritesTheGoldenPlanJsonAndItsCompactForm) {
    const UpdatePlan plan = sample_plan();
    EXPECT_EQ(written(plan, json::Layout::Pretty), kPrettyPlan);
    EXPECT_EQ(written(plan, json::Layout::Compact), kCompactPlan);
    for (const auto layout : {json::Layout::Pretty, json::Layout::Compact}) {
        const auto again = read_plan(written(plan, layout));
        ASSERT_TRUE(again.ok()) << json::format_error(again.error());
        EXPECT_EQ(again.value(), plan);
    }
}

TEST(UpdatePlanJson, WritesAbsentValuesAsNullAndEmptyListsAsBrackets) {
    UpdatePlan plan = new_update_plan(std::nullopt, manifest_of(kCompactManifest), std::string(kManifestDigest));
    plan = finalize_update_plan(std::move(plan));
    const std::string pretty = written(plan, json::Layout::Pretty);
    EXPECT_NE(pretty.find("\n  \"from_version\": null,\n"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("\n  \"files_to_download\": [],\n  \"files_already_valid\": [],\n"
                          "  \"managed_files_to_remove\": [],\n"),
              std::string::npos)
        << pretty;
    EXPECT_EQ(read_plan(pretty).value(), plan);
}

TEST(UpdatePlanJson, ReadsValuesAsStoredAndRefusesWithExactTexts) {
    // Values are taken as stored, not derived again.
    const std::string inconsistent = replaced(kCompactPlan, R"("update_required":true)", R"("update_required":false)");
    const auto kept = read_plan(inconsistent);
    ASSERT_TRUE(kept.ok());
    EXPECT_FALSE(kept->update_required);
    EXPECT_EQ(kept->files_to_download.size(), 1u);
    const auto no_from = read_plan(replaced(kCompactPlan, R"("from_version":"1.1.0",)", R"("notes":1,)"));
    ASSERT_TRUE(no_from.ok());
    EXPECT_FALSE(no_from->from_version.has_value());
    const auto upper = read_plan(replaced(kCompactPlan, R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","relative_url")", R"("sha256":"ABC","relative_url")"));
    ASSERT_TRUE(upper.ok());
    EXPECT_EQ(upper->files_to_download[0].sha256, "ABC");

    const std::pair<std::string, std::string> cases[] = {
        {replaced(replaced(kCompactPlan, R"("reason":"Update to 1.2.0 is required.",)", ""),
                  R"(,"manifest_sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")", ""),
         "missing field `reason`"},
        {replaced(kCompactPlan, R"("reason":)", R"("reason":"x","reason":)"), "duplicate field `reason`"},
        {replaced(kCompactPlan, R"("from_version":"1.1.0")", R"("from_version":null,"from_version":null)"),
         "duplicate field `from_version`"},
        {replaced(kCompactPlan, R"("path":"bin/game.exe","size_bytes":1024)", R"("path":"../game.exe","size_bytes":1024)"),
         "PathNotAllowed: empty, current, or parent path segments are not allowed"},
        {replaced(kCompactPlan, R"(["old/x.dat"])", R"(["C:/game.exe"])"),
         "PathNotAllowed: drive, device, and URL-like paths are not allowed"},
        {replaced(kCompactPlan, R"("total_download_bytes":1024)", R"("total_download_bytes":-1)"),
         "invalid value: integer `-1`, expected u64"},
        {replaced(kCompactPlan, R"("to_version":"1.2.0")", R"("to_version":"1.2")"),
         "InvalidManifest: semantic version is not valid SemVer"},
        {R"(["id",null,"1.2.0",[],[],[],0,0,"bin/game.exe",false,"r",)" + kCompactManifest + "]",
         "invalid length 12, expected struct UpdatePlan with 13 elements"},
        {replaced(kCompactPlan, R"({"path":"data/a.pak","size_bytes":10,"sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210","relative_url":"game/files/1.2.0/data/a.pak","executable":false})",
                  R"(["data/a.pak",10,"x","y"])"),
         "invalid length 4, expected struct PlannedFile with 5 elements"},
        {"true", "invalid type: boolean `true`, expected struct UpdatePlan"},
    };
    for (const auto& [text, message] : cases) {
        const auto plan = read_plan(text);
        ASSERT_FALSE(plan.ok()) << text;
        EXPECT_EQ(plan.error().message, message) << text;
    }
    // The positional form of all thirteen values reads.
    const auto positional = read_plan(R"(["id",null,"1.2.0",[],[["a.pak",1,"s","u",false]],[],0,0,"bin/game.exe",false,"r",)" +
                                      kCompactManifest + R"(,"digest"])");
    ASSERT_TRUE(positional.ok()) << json::format_error(positional.error());
    EXPECT_EQ(positional->files_already_valid[0].relative_url, "u");
}

TEST(UpdatePlan, NewPlansHaveFreshVersion4IdsAndThePlaceholderReason) {
    const GameManifest manifest = manifest_of(kCompactManifest);
    const UpdatePlan first = new_update_plan(std::nullopt, manifest, "d");
    const UpdatePlan second = new_update_plan(version("1.0.0"), manifest, "d");
    for (const auto* plan : {&first, &second}) {
        ASSERT_EQ(plan->operation_id.size(), 36u);
        EXPECT_EQ(plan->operation_id[14], '4');
        EXPECT_NE(std::string_view("89ab").find(plan->operation_id[19]), std::string_view::npos);
        for (const char c : plan->operation_id) {
            EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << plan->operation_id;
        }
        EXPECT_EQ(plan->to_version.as_str(), "1.2.0");
        EXPECT_EQ(plan->executable_path.as_str(), "bin/game.exe");
        EXPECT_FALSE(plan->update_required);
        EXPECT_EQ(plan->reason, "No update plan has been evaluated yet.");
        EXPECT_EQ(plan->manifest, manifest);
        EXPECT_EQ(plan->manifest_sha256, "d");
    }
    EXPECT_NE(first.operation_id, second.operation_id);
}

TEST(UpdatePlan, FinalizeDerivesTotalsFlagAndReason) {
    GameManifest manifest = manifest_of(kCompactManifest);
    const auto planned = [&](std::uint64_t size) {
        PlannedFile file = planned_file_from_manifest_file(manifest.payload.files[0]);
        file.size_bytes = size;
        return file;
    };
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        std::vector<std::uint64_t> downloads;
        std::size_t removals;
        std::uint64_t total;
        std::uint64_t disk;
        bool required;
        const char* reason;
    };
    const Case cases[] = {
        {"downloads and a removal", "1.2.0", "1.3.0", {10, 20}, 1, 30, 31, true, "Update to 1.3.0 is required."},
        {"nothing to do", "1.2.0", "1.2.0", {}, 0, 0, 0, false, "Installed version 1.2.0 is already valid."},
        {"nothing installed", nullptr, "1.2.0", {}, 0, 0, 0, true, "Update to 1.2.0 is required."},
        {"only removals", "1.2.0", "1.2.0", {}, 2, 0, 2, true, "Update to 1.2.0 is required."},
        {"build metadata differs", "1.2.0+build.1", "1.2.0+build.2", {}, 0, 0, 0, true,
         "Update to 1.2.0+build.2 is required."},
    };
    for (const auto& c : cases) {
        manifest.payload.game_version = version(c.to);
        UpdatePlan plan = new_update_plan(c.from ? std::optional(version(c.from)) : std::nullopt, manifest, "d");
        for (const auto size : c.downloads) {
            plan.files_to_download.push_back(planned(size));
        }
        for (std::size_t i = 0; i < c.removals; ++i) {
            plan.managed_files_to_remove.push_back(path(("old/" + std::to_string(i)).c_str()));
        }
        const std::string operation_id = plan.operation_id;
        plan = finalize_update_plan(std::move(plan));
        EXPECT_EQ(plan.total_download_bytes, c.total) << c.what;
        EXPECT_EQ(plan.required_disk_bytes, c.disk) << c.what;
        EXPECT_EQ(plan.update_required, c.required) << c.what;
        EXPECT_EQ(plan.reason, c.reason) << c.what;
        EXPECT_EQ(plan.operation_id, operation_id) << c.what;
    }
}

TEST(UpdatePlan, OfflineSignatureBlockCarriesTheGivenText) {
    EXPECT_EQ(offline_manifest_signature("offline-signature-placeholder"),
              (ManifestSignature{"ed25519", "offline-signature-placeholder", std::nullopt}));
}

}  // namespace
}  // namespace zorvek::contract
