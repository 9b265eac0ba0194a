#pragma once

// Keys and signatures made at test time with Debian's minisign, feeds, and a recorder of the events of
// the launcher's own update.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zorvek/core/base64.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/selfupdate/self_update_flows.hpp"
#include "zorvek/testing/child_process.hpp"
#include "zorvek/testing/minisign_keys.hpp"
#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::selfupdate::testing {

using zorvek::testing::read_file;
using zorvek::testing::run_process;
using zorvek::testing::TempFolder;
using zorvek::testing::write_file;

using TestKey = zorvek::testing::MinisignTestKey;

inline TestKey make_key(const std::filesystem::path& folder, std::string_view name = "release") {
    return zorvek::testing::make_minisign_key(folder, name);
}

inline std::string sign_file(const TestKey& key, const std::filesystem::path& file, bool legacy = false) {
    return zorvek::testing::minisign_sign(key, file, legacy);
}

// The bytes the fault server sends for "body_size": N.
inline std::string fault_server_pattern(std::size_t size) {
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(i % 256));
    }
    return bytes;
}

// `text` as a JSON string.
inline std::string json_quote(std::string_view text) {
    std::string out;
    json::append_json_string(out, text);
    return out;
}

// A feed document: the version and one platform entry (or top-level url and signature when
// `platform` is empty); `extra` members (already JSON) go in front.
inline std::string feed_json(std::string_view version, std::string_view platform, std::string_view url,
                             std::string_view signature_file_text, std::string_view extra = {}) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    writer.key("version");
    writer.string(version);
    auto entry = [&] {
        writer.key("url");
        writer.string(url);
        writer.key("signature");
        writer.string(core::encode_base64(signature_file_text));
    };
    if (platform.empty()) {
        entry();
    } else {
        writer.key("platforms");
        writer.begin_object();
        writer.key(platform);
        writer.begin_object();
        entry();
        writer.end_object();
        writer.end_object();
    }
    writer.end_object();
    if (!extra.empty()) {
        out.insert(1, std::string(extra) + ",");
    }
    return out;
}

// Every event of a flow, in order: "status:STATE" or "progress", with the records.
class RecordedEvents final : public SelfUpdateEvents {
public:
    void status(const SelfUpdateStatus& status) override {
        statuses.push_back(status);
        order.push_back("status:" + status.state);
    }
    void progress(const SelfUpdateProgress& progress) override {
        progresses.push_back(progress);
        if (order.empty() || order.back() != "progress") {
            order.push_back("progress");
        }
    }

    std::vector<SelfUpdateStatus> statuses;
    std::vector<SelfUpdateProgress> progresses;
    // Status states in order, a run of progress events counted once.
    std::vector<std::string> order;
};

// The files of a folder, by name.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zorvek::selfupdate::testing
