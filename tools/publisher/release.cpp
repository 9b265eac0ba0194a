// release: builds, signs and lays out one game release in an update server folder:
//   game/files/{version}/{path}        the game's files
//   game/manifests/{version}.json      the signed manifest (pretty, ending in a line feed)
//   game/manifests/{version}.sig       the base64 signature of its canonical payload
//   game/latest.json                   the pointer to the release published last
#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <system_error>

#include "publisher.hpp"
#include "signing_key.hpp"
#include "zorvek/contract/canonical_payload.hpp"
#include "zorvek/contract/latest_release_pointer.hpp"
#include "zorvek/contract/manifest_rules.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/trust.hpp"
#include "zorvek/json/writer.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::publisher {

namespace {

namespace fs = std::filesystem;
using contract::GameManifest;
using contract::ManifestFile;

// Joins a launcher error's diagnostic with its source message, when there is one, as "diagnostic:
// source".
std::string launcher_failure(const core::LauncherError& error) {
    std::string text = error.diagnostic_message;
    if (error.source_message) {
        text += ": " + *error.source_message;
    }
    return text;
}

// Turns a contract refusal into text prefixed with the option it came from, for example
// "--version: ...".
template <class T>
zorvek::Result<T, std::string> checked(contract::ContractResult<T> value, std::string_view option) {
    if (!value.ok()) {
        return zorvek::fail("--" + std::string(option) + ": " + contract::format_contract_error(value.error()));
    }
    return std::move(value).value();
}

// Adds the same option prefix for parsers that already fail with plain text.
template <class T>
zorvek::Result<T, std::string> variant(zorvek::Result<T, std::string> value, std::string_view option) {
    if (!value.ok()) {
        return zorvek::fail("--" + std::string(option) + ": " + value.error());
    }
    return std::move(value).value();
}

// A path segment as it may stand in a URL path: unreserved characters kept, every other byte
// percent-encoded, so that names with blanks, '#', '?' or '%' resolve to exactly the file.
std::string url_segment(std::string_view text) {
    // Letters, digits and "-._~" pass through unchanged. Every other byte, including each byte of
    // a multi-byte UTF-8 character, becomes "%" and two uppercase hex digits. For example, "my
    // file#1.dat" becomes "my%20file%231.dat".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

// Encodes each "/"-separated segment on its own and keeps the slashes. For the last segment find
// returns npos, and substr then takes the rest of the text. For example, "bin/a b" gives
// "bin/a%20b".
std::string url_path(std::string_view relative_path) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = relative_path.find('/', start);
        out += url_segment(relative_path.substr(start, slash - start));
        if (slash == std::string_view::npos) {
            return out;
        }
        out.push_back('/');
        start = slash + 1;
    }
}

// The update origin from --base-url, serialized with its one trailing "/" (the manifest's base_url).
zorvek::Result<std::string, std::string> origin_text(const std::string& base_url) {
    auto url = url::parse(base_url);
    if (!url.ok() || url->pathname() != "/" || url->query() || url->fragment()) {
        return zorvek::fail("--base-url must be an http(s) origin such as http://127.0.0.1:7878");
    }
    const std::string href = url->href();
    // The serialized href also has to pass the contract's http URL rule, checked under the name
    // base_url.
    auto rule = contract::validate_http_url(href, "base_url");
    if (!rule.ok()) {
        return zorvek::fail("--base-url: " + contract::format_contract_error(rule.error()));
    }
    return href;
}

struct SourceFile {
    std::string relative;
    fs::path absolute;
};

// Every regular file under the game folder, in byte order of their relative paths; links and special
// files are refused rather than followed.
zorvek::Result<std::vector<SourceFile>, std::string> list_game_files(const fs::path& root) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder given as --source is refused as
    // well.
    if (!fs::is_directory(fs::symlink_status(root, ec))) {
        return zorvek::fail("--source " + root.string() + " is not a folder");
    }
    std::vector<SourceFile> files;
    fs::recursive_directory_iterator it(root, ec);
    // increment(ec) reports errors through ec instead of throwing. Any error ends the loop and is
    // reported after it.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec) {
            break;
        }
        // Directories are descended into but never listed themselves, so empty folders are not
        // published.
        if (fs::is_directory(status)) {
            continue;
        }
        if (!fs::is_regular_file(status)) {
            return zorvek::fail(it->path().string() + " is not a regular file (links are not published)");
        }
        // The relative path uses generic "/" separators, which url_path splits on and ManagedPath
        // is checked against.
        files.push_back({it->path().lexically_relative(root).generic_string(), it->path()});
    }
    if (ec) {
        return zorvek::fail("cannot list " + root.string() + ": " + ec.message());
    }
    // std::string's operator< compares bytes, which gives the promised byte order; for example,
    // "B" sorts before "a".
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
    return files;
}

// Creates the parent folders and then writes through write_atomic. A failure to create the folders
// stops before the write.
core::CoreResult<void> store(const fs::path& target, std::string_view bytes) {
    ZORVEK_TRY(core::create_parent_directories(target));
    return core::write_atomic(target, bytes);
}

// Runs a writer callback into pretty JSON and adds a final line feed. This is the layout used for
// the manifest and the pointer.
std::string pretty_document(const auto& write) {
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    write(writer);
    text.push_back('\n');
    return text;
}

}  // namespace

Outcome run_release(const Options& options) {
    // These nine options are required. minimum-launcher-version and published-at are optional.
    for (const char* name : {"key", "source", "out", "version", "channel", "platform", "architecture", "executable",
                             "base-url"}) {
        if (options.find(name) == nullptr) {
            return zorvek::fail(std::string("--") + name + " is required");
        }
    }
    // Dereferences find's result without a check, so it may be called only for names already known
    // to be present.
    const auto option = [&options](const char* name) -> const std::string& { return *options.find(name); };

    // The options below are all parsed before any error is reported. The loop further down then
    // returns only the first failure, in this order: version, channel, platform, architecture,
    // executable, published-at, base-url. A bad minimum-launcher-version returns at once.
    auto version = checked(contract::SemanticVersion::from_str(option("version")), "version");
    auto channel = variant(contract::parse_update_channel_variant(option("channel")), "channel");
    auto platform = variant(contract::parse_platform_variant(option("platform")), "platform");
    auto architecture = variant(contract::parse_architecture_variant(option("architecture")), "architecture");
    auto executable = checked(contract::ManagedPath::from_string(option("executable")), "executable");
    // Without --published-at the current UTC time is used, and it passes through the same
    // timestamp rule.
    auto published_at = checked(
        contract::UtcTimestamp::from_str(options.find("published-at") ? option("published-at") : contract::now_utc_rfc3339()),
        "published-at");
    std::optional<contract::SemanticVersion> minimum_launcher_version;
    if (options.find("minimum-launcher-version")) {
        auto minimum = checked(contract::SemanticVersion::from_str(option("minimum-launcher-version")),
                               "minimum-launcher-version");
        if (!minimum.ok()) {
            return std::move(minimum).failure();
        }
        minimum_launcher_version = std::move(minimum).value();
    }
    auto base_url = origin_text(option("base-url"));
    for (const std::string* failure :
         {version.ok() ? nullptr : &version.error(), channel.ok() ? nullptr : &channel.error(),
          platform.ok() ? nullptr : &platform.error(), architecture.ok() ? nullptr : &architecture.error(),
          executable.ok() ? nullptr : &executable.error(), published_at.ok() ? nullptr : &published_at.error(),
          base_url.ok() ? nullptr : &base_url.error()}) {
        if (failure != nullptr) {
            return zorvek::fail(*failure);
        }
    }
    auto key = SigningKey::load_pem(option("key"));
    if (!key.ok()) {
        return std::move(key).failure();
    }

    const fs::path out = option("out");
    const std::string version_text = version->as_str();
    // The version is percent-encoded for URLs, while file paths use the version text unchanged.
    const std::string version_url = url_segment(version_text);
    const fs::path manifest_path = out / "game" / "manifests" / (version_text + ".json");
    const fs::path signature_path = out / "game" / "manifests" / (version_text + ".sig");
    std::error_code ec;
    // An existing manifest for this version stops the run before any file is copied. A leftover
    // .sig alone does not block a rerun.
    if (fs::symlink_status(manifest_path, ec).type() != fs::file_type::not_found) {
        return zorvek::fail("release " + version_text + " is already published in " + out.string() +
                            " (a published manifest is never replaced)");
    }

    auto sources = list_game_files(option("source"));
    if (!sources.ok()) {
        return std::move(sources).failure();
    }

    // Copy first and describe the copies, so the manifest states exactly the bytes that are served.
    // The copies are made durable together, once, before the manifest that describes them is written.
    core::DurableCopyBatch copies;
    std::vector<ManifestFile> files;
    std::uint64_t total = 0;
    for (const auto& source : sources.value()) {
        // Each relative path must pass the ManagedPath rule. On failure the message names the file
        // and then gives the --source error.
        auto path = checked(contract::ManagedPath::from_string(source.relative), "source");
        if (!path.ok()) {
            return zorvek::fail("game file " + source.relative + ": " + path.error());
        }
        struct stat info {};
        // lstat reads the source's mode bits without following links. Only the owner's execute bit
        // is used, as the file's executable flag.
        if (::lstat(source.absolute.c_str(), &info) != 0) {
            return zorvek::fail("cannot inspect " + source.absolute.string() + ": " +
                                std::system_category().message(errno));
        }
        const fs::path served = out / "game" / "files" / version_text / source.relative;
        auto parent = core::create_parent_directories(served);
        if (!parent.ok()) {
            return zorvek::fail(launcher_failure(parent.error()));
        }
        // The copy returns the number of bytes it copied, which serves as the file's size and is
        // added to the total. The digest is then taken from the served copy, not from the source.
        auto copied = copies.copy(source.absolute, served);
        if (!copied.ok()) {
            return zorvek::fail(launcher_failure(copied.error()));
        }
        auto digest = core::sha256_file(served);
        if (!digest.ok()) {
            return zorvek::fail(launcher_failure(digest.error()));
        }
        // The URL path is relative to base_url: "game/files/", then the encoded version, then the
        // encoded relative path. For example, version 1.2.0 and "bin/a b" give
        // game/files/1.2.0/bin/a%20b.
        files.push_back(ManifestFile{
            std::move(path).value(),
            copied.value(),
            contract::Sha256Hex::from_string(std::move(digest).value()).value(),
            (info.st_mode & S_IXUSR) != 0,
            false,
            "game/files/" + version_url + "/" + url_path(source.relative),
            std::nullopt,
            std::nullopt,
        });
        total += copied.value();
    }

    // The signature text starts empty. The canonical payload is built from manifest.payload alone,
    // and the signature is filled in after signing.
    GameManifest manifest{
        contract::GameManifestPayload{
            1,
            contract::Product::Game,
            version.value(),
            channel.value(),
            platform.value(),
            architecture.value(),
            published_at.value(),
            base_url.value(),
            std::move(files),
            executable.value(),
            total,
        },
        contract::ManifestSignature{"ed25519", "", std::nullopt},
    };
    // The body rules run before signing, so a release the contract refuses is never signed.
    auto body = contract::validate_manifest_body(manifest.payload);
    if (!body.ok()) {
        return zorvek::fail(contract::format_contract_error(body.error()));
    }
    auto payload = contract::canonical_signing_payload(manifest.payload);
    if (!payload.ok()) {
        return zorvek::fail(contract::format_contract_error(payload.error()));
    }
    auto signature = key->sign(payload.value());
    if (!signature.ok()) {
        return std::move(signature).failure();
    }
    manifest.signature.signature = core::encode_base64(signature.value());

    // The manifest is serialized once. These exact bytes are parsed back, verified, hashed and
    // stored.
    const std::string manifest_bytes = pretty_document([&](json::Writer& w) { contract::serialize_game_manifest(w, manifest); });
    const std::string signature_text = manifest.signature.signature + "\n";

    // The launcher's own trust checks on what will be served, with the public half of the signing key.
    const auto public_bytes = key->public_bytes();
    // The public half goes through the same document check the launcher uses, with a fixed key id.
    // That id is used only for this verification and is written nowhere.
    auto verifying_key = core::public_update_key_from_document(core::DevPublicKey{
        "DEVELOPMENT ONLY", "ed25519", "publisher",
        core::encode_base64(std::string(public_bytes.begin(), public_bytes.end()))});
    if (!verifying_key.ok()) {
        return zorvek::fail(launcher_failure(verifying_key.error()));
    }
    // Parsing the serialized bytes, rather than reusing the in-memory manifest, checks what a
    // launcher reading the stored file would get.
    auto reread = core::parse_game_manifest(manifest_bytes);
    if (!reread.ok()) {
        return zorvek::fail(launcher_failure(reread.error()));
    }
    // A failure here stops the run before any document is stored. Only the copied game files are
    // on disk at that point.
    auto trusted = core::verify_manifest_signature(reread.value(), signature_text, verifying_key.value());
    if (!trusted.ok()) {
        return zorvek::fail(launcher_failure(trusted.error()));
    }

    // The pointer's hash covers exactly the manifest bytes that will be stored.
    const std::string manifest_sha256 = core::sha256_hex(manifest_bytes);
    const contract::LatestReleasePointer pointer{
        contract::Product::Game,
        channel.value(),
        version.value(),
        base_url.value() + "game/manifests/" + version_url + ".json",
        contract::Sha256Hex::from_str(manifest_sha256).value(),
        manifest.signature,
        published_at.value(),
        std::move(minimum_launcher_version),
        std::nullopt,
    };
    auto pointer_rules = contract::validate_release_pointer(pointer);
    if (!pointer_rules.ok()) {
        return zorvek::fail(contract::format_contract_error(pointer_rules.error()));
    }
    const std::string pointer_bytes =
        pretty_document([&](json::Writer& w) { contract::serialize_latest_release_pointer(w, pointer); });

    // If this fails, the copies stay on disk but no document is written.
    if (auto durable = copies.make_durable(); !durable.ok()) {
        return zorvek::fail(launcher_failure(durable.error()));
    }
    // The manifest and its signature before the pointer that names them.
    for (const auto& [target, bytes] : {std::pair{signature_path, std::string_view(signature_text)},
                                        std::pair{manifest_path, std::string_view(manifest_bytes)},
                                        std::pair{out / "game" / "latest.json", std::string_view(pointer_bytes)}}) {
        // Documents are stored in list order and a failure stops the loop. A manifest file is
        // therefore never written without its .sig beside it, and latest.json only after both.
        auto stored = store(target, bytes);
        if (!stored.ok()) {
            return zorvek::fail(launcher_failure(stored.error()));
        }
    }
    // The total counts only the copied game-file bytes, not the documents.
    std::cout << "published " << version_text << ": " << manifest.payload.files.size() << " file(s), " << total
              << " bytes\n"
              << "manifest: " << pointer.manifest_url << '\n'
              << "manifest_sha256: " << manifest_sha256 << '\n';
    return {};
}

}  // namespace zorvek::publisher
