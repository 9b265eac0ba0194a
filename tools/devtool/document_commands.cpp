// Subcommands over the update server's documents and the trust checks.
#include <ostream>

#include "command_table.hpp"
#include "input_file.hpp"
#include "zorvek/contract/canonical_payload.hpp"
#include "zorvek/contract/document_limits.hpp"
#include "zorvek/contract/game_manifest.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"
#include "zorvek/contract/launcher_news.hpp"
#include "zorvek/contract/manifest_rules.hpp"
#include "zorvek/contract/update_plan.hpp"
#include "zorvek/core/error_json.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::devtool {

namespace {

// The error as the front end receives it, compact.
std::string error_dto_json(const core::LauncherError& error) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    core::write_launcher_error_dto(writer, core::to_error_dto(error));
    return out;
}

// Prints the compact text of a value written by `write` on one line.
template <class Write>
int print_compact(std::ostream& out, Write write) {
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    write(writer);
    out << text << '\n';
    return kExitOk;
}

// Prints the text unchanged and exits 1. Every refusal in this file goes through here.
int refuse(std::ostream& out, std::string_view text) {
    out << text << '\n';
    return kExitRefused;
}

// Reads a whole document with `read`, applies `rules` (a function of the record returning a contract
// result) and prints the compact form written by `write`.
template <class Read, class Rules, class Write>
int read_checked(const std::string& bytes, std::ostream& out, Read read, Rules rules, Write write) {
    // A parse failure and a rule failure are formatted by different functions, and both exit 1.
    auto record = json::read_document(bytes, read);
    if (!record.ok()) {
        return refuse(out, json::format_error(record.error()));
    }
    auto judged = rules(record.value());
    if (!judged.ok()) {
        return refuse(out, contract::format_contract_error(judged.error()));
    }
    // Only a record that passed the rules is printed, and it is printed re-serialized, not as the
    // input bytes.
    return print_compact(out, [&](json::Writer& writer) { write(writer, record.value()); });
}

int read_document_command(const Arguments& args, std::ostream& out) {
    if (args.size() != 2) {
        return kExitUsage;
    }
    const std::string& kind = args[0];
    // The kind is checked against the five names before any file is read.
    if (kind != "manifest" && kind != "pointer" && kind != "plan" && kind != "news" && kind != "key") {
        return kExitUsage;
    }
    if (kind == "key") {
        // The key file is opened by path inside core, not through read_input_file. The key derived
        // from it serves only as a check, because the document is what gets printed.
        auto document = core::read_public_update_key(args[1]);
        if (document.ok()) {
            auto key = core::public_update_key_from_document(document.value());
            if (key.ok()) {
                return print_compact(out, [&](json::Writer& w) { core::serialize_dev_public_key(w, document.value()); });
            }
            return refuse(out, error_dto_json(key.error()));
        }
        return refuse(out, error_dto_json(document.error()));
    }
    // A plan uses the manifest's size limit.
    const std::uint64_t limit = kind == "pointer" ? contract::kMaxPointerDocumentBytes
                                : kind == "news"  ? contract::kMaxNewsDocumentBytes
                                                  : contract::kMaxManifestDocumentBytes;  // a manifest or a plan
    auto bytes = read_input_file(args[1], limit);
    if (!bytes.ok()) {
        return refuse(out, bytes.error());
    }
    using Pass = zorvek::Result<void, contract::ContractError>;
    if (kind == "manifest") {
        return read_checked(bytes.value(), out, contract::deserialize_game_manifest, contract::validate_game_manifest,
                            [](json::Writer& w, const contract::GameManifest& m) { contract::serialize_game_manifest(w, m); });
    }
    if (kind == "pointer") {
        return read_checked(bytes.value(), out, contract::deserialize_latest_release_pointer,
                            contract::validate_release_pointer,
                            [](json::Writer& w, const contract::LatestReleasePointer& p) {
                                contract::serialize_latest_release_pointer(w, p);
                            });
    }
    if (kind == "news") {
        // The news document is a list. Each item is checked in order, and the first failing item
        // refuses the whole document.
        auto items = contract::parse_launcher_news_document(bytes.value());
        if (!items.ok()) {
            return refuse(out, json::format_error(items.error()));
        }
        for (const auto& item : items.value()) {
            auto judged = contract::validate_news_item(item);
            if (!judged.ok()) {
                return refuse(out, contract::format_contract_error(judged.error()));
            }
        }
        return print_compact(out, [&](json::Writer& w) { contract::serialize_launcher_news_list(w, items.value()); });
    }
    // A staged plan: no rules of its own beyond those of its value types.
    return read_checked(bytes.value(), out, contract::deserialize_update_plan,
                        [](const contract::UpdatePlan&) { return Pass(); },
                        [](json::Writer& w, const contract::UpdatePlan& p) { contract::serialize_update_plan(w, p); });
}

// The manifest is only parsed here; validate_game_manifest is not run before the signing payload
// is built.
int canonical_payload_command(const Arguments& args, std::ostream& out) {
    if (args.size() != 1) {
        return kExitUsage;
    }
    auto bytes = read_input_file(args[0], contract::kMaxManifestDocumentBytes);
    if (!bytes.ok()) {
        return refuse(out, bytes.error());
    }
    auto manifest = json::read_document(bytes.value(), contract::deserialize_game_manifest);
    if (!manifest.ok()) {
        return refuse(out, json::format_error(manifest.error()));
    }
    auto payload = contract::canonical_signing_payload(manifest->payload);
    if (!payload.ok()) {
        return refuse(out, contract::format_contract_error(payload.error()));
    }
    // The payload is written raw with out.write and no newline, so the output holds exactly the
    // payload's bytes.
    out.write(payload->data(), static_cast<std::streamsize>(payload->size()));
    return kExitOk;
}

// The update check's trust chain over local files, in its order.
core::CoreResult<void> verify_release(const std::string& key_path, const std::string& pointer_bytes,
                                      const std::string& manifest_bytes, const std::string& signature_text) {
    // A pointer that cannot be parsed becomes a ManifestValidation error, and the JSON reader's
    // message is kept as its source message.
    auto pointer = json::read_document(pointer_bytes, contract::deserialize_latest_release_pointer);
    if (!pointer.ok()) {
        return zorvek::fail(core::with_source_message(
            core::new_launcher_error(core::ErrorKind::ManifestValidation, "Latest release metadata is invalid.",
                                     "latest release pointer JSON could not be parsed", false, "manifest.latest"),
            json::format_error(pointer.error())));
    }
    auto pointer_rules = contract::validate_release_pointer(pointer.value());
    if (!pointer_rules.ok()) {
        return zorvek::fail(core::contract_error_to_launcher_error(std::move(pointer_rules).error()));
    }
    // The raw manifest bytes are checked against the pointer before they are parsed as a manifest.
    ZORVEK_TRY(core::verify_manifest_hash(manifest_bytes, pointer.value()));
    auto manifest = core::parse_game_manifest(manifest_bytes);
    if (!manifest.ok()) {
        return std::move(manifest).failure();
    }
    auto document = core::read_public_update_key(key_path);
    if (!document.ok()) {
        return std::move(document).failure();
    }
    auto key = core::public_update_key_from_document(document.value());
    if (!key.ok()) {
        return std::move(key).failure();
    }
    // The signature is checked last, against the parsed manifest and the key built from the key
    // document.
    return core::verify_manifest_signature(manifest.value(), signature_text, key.value());
}

int verify_release_command(const Arguments& args, std::ostream& out) {
    std::string key;
    std::string files[3];  // pointer, manifest, signature
    const char* names[3] = {"--pointer", "--manifest", "--signature"};
    // Exactly four flag and value pairs are accepted, in any order.
    if (args.size() != 8) {
        return kExitUsage;
    }
    // i is always even and below eight, so args[i + 1] is always in range. A repeated flag keeps
    // its last value.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (args[i] == "--key") {
            key = args[i + 1];
            continue;
        }
        bool known = false;
        for (std::size_t n = 0; n < 3; ++n) {
            if (args[i] == names[n]) {
                files[n] = args[i + 1];
                known = true;
            }
        }
        if (!known) {
            return kExitUsage;
        }
    }
    // All four flags must end up with non-empty values. For example, "--key a --key b --pointer p
    // --manifest m" has eight arguments but no signature, so it exits with usage.
    if (key.empty() || files[0].empty() || files[1].empty() || files[2].empty()) {
        return kExitUsage;
    }
    // Each file is read with its own size limit, and the first failed read refuses the command.
    std::string bytes[3];
    const std::uint64_t limits[3] = {contract::kMaxPointerDocumentBytes, contract::kMaxManifestDocumentBytes,
                                     contract::kMaxSignatureDocumentBytes};
    for (std::size_t n = 0; n < 3; ++n) {
        auto read = read_input_file(files[n], limits[n]);
        if (!read.ok()) {
            return refuse(out, read.error());
        }
        bytes[n] = std::move(read).value();
    }
    // The key is passed as a path, not as bytes, because verify_release reads the key file itself.
    auto verdict = verify_release(key, bytes[0], bytes[1], bytes[2]);
    if (!verdict.ok()) {
        return refuse(out, error_dto_json(verdict.error()));
    }
    out << "OK\n";
    return kExitOk;
}

}  // namespace

void add_document_commands(CommandTable& table) {
    table.push_back({"read", "manifest|pointer|plan|news|key FILE", read_document_command});
    table.push_back({"canonical-payload", "MANIFEST_FILE", canonical_payload_command});
    table.push_back({"verify-release", "--key KEY_DOC --pointer POINTER --manifest MANIFEST --signature SIG",
                     verify_release_command});
}

}  // namespace zorvek::devtool
