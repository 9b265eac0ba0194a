// Which key and which feed endpoint the launcher's own update uses.
#include "zorvek/selfupdate/updater_config.hpp"

#include <gtest/gtest.h>

#include "self_update_test_support.hpp"

namespace zorvek::selfupdate {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

const std::filesystem::path kSample = std::filesystem::path(ZORVEK_TESTDATA) / "minisign" / "sample";
constexpr std::string_view kPackagedEndpoint = "https://updates.zorvek.example/launcher/release.json";

std::string test_pub() { return read_file(kSample / "test.pub"); }
std::string other_pub() { return read_file(kSample / "other.pub"); }
// The second line of a .pub file, cut to 56 characters: the key line without its comment or line
// ending.
std::string key_line_of(const std::string& pub) { return pub.substr(pub.find('\n') + 1, 56); }

// Development mode, a checkout at `root` (without a key file unless a test writes one) and packaged
// settings with the other sample key.
UpdaterSources development_sources(const std::filesystem::path& root) {
    // The packaged settings use the other sample key, so a test can tell from the key ID which
    // source won.
    UpdaterSources sources;
    sources.development_mode = true;
    sources.repository_root = root;
    sources.packaged.endpoints = {std::string(kPackagedEndpoint)};
    sources.packaged.pubkey = core::encode_base64(other_pub());
    return sources;
}

// Key IDs are compared as text, which keeps failure messages readable.
std::string key_id_of(const Updater& updater) { return minisign_key_id_text(updater.public_key.key_id); }

TEST(UpdaterKeyForm, NormalizedForms) {
    const std::string pub = test_pub();
    // Windows line endings are accepted. The result is the base64 of the text with only its final
    // CRLF trimmed, so the inner CRLF stays.
    const std::string crlf = "untrusted comment: minisign public key F12C6874DCDB4B7C\r\n" + key_line_of(pub) + "\r\n";
    const std::string base64 = core::encode_base64(pub);
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> key;  // nothing: blank
    };
    // A base64 form is returned trimmed but otherwise unchanged, while a text form is
    // base64-encoded. Blanks only, including a no-break space, count as no key rather than an
    // error.
    const Case cases[] = {
        {"two-line text with CRLF", crlf, core::encode_base64(crlf.substr(0, crlf.size() - 2))},
        {"base64 of the file with blanks around it", "  \n" + base64 + " \t", base64},
        {"the bare key line", key_line_of(pub), core::encode_base64(key_line_of(pub))},
        {"white space only", " \u00a0\t\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto key = normalize_updater_public_key(c.text);
        ASSERT_TRUE(key.ok()) << key.error();
        EXPECT_EQ(key.value(), c.key);
    }
}

TEST(UpdaterKeyForm, RefusedForms) {
    const std::string line = key_line_of(test_pub());
    // Refused forms: a key line cut to 39 characters, one character replaced by '-', plain words,
    // and the base64 of a file whose key line is no key. Each error names the .pub form.
    for (const std::string& text : {line.substr(0, 39), line.substr(0, 30) + "-" + line.substr(31),
                                    std::string("not a key"), core::encode_base64("untrusted comment: x\nRW-\n")}) {
        SCOPED_TRACE(text);
        auto key = normalize_updater_public_key(text);
        ASSERT_FALSE(key.ok());
        EXPECT_TRUE(key.error().starts_with("SELF_UPDATE_CONFIG_INVALID: a chave publica do updater deve ser"))
            << key.error();
        EXPECT_NE(key.error().find(".pub"), std::string::npos);
    }
}

TEST(UpdaterEndpoint, TransportRuleAfterNormalisation) {
    TempFolder root;
    struct Case {
        std::optional<std::string> variable;
        std::string expected;  // the endpoint's href, or the error text
        bool ok;
    };
    const Case cases[] = {
        {"HTTP://LocalHost/x", "http://localhost/x", true},
        {"http://127.1/", "http://127.0.0.1/", true},
        {"http://[::1]/", "http://[::1]/", true},
        {" https://feeds.example.org/launcher.json ", "https://feeds.example.org/launcher.json", true},
        {std::nullopt, "http://127.0.0.1:7878/launcher/release.json", true},
        {"   ", "http://127.0.0.1:7878/launcher/release.json", true},
        {"http://192.168.0.10/", "SELF_UPDATE_CONFIG_INVALID: HTTP launcher updates must use localhost.", false},
        {"http://127.0.0.2/", "SELF_UPDATE_CONFIG_INVALID: HTTP launcher updates must use localhost.", false},
        {"ftp://127.0.0.1/", "SELF_UPDATE_CONFIG_INVALID: launcher updater endpoint must use HTTP or HTTPS.", false},
        {"word", "SELF_UPDATE_CONFIG_INVALID: relative URL without a base", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        UpdaterSources sources = development_sources(root.path());
        sources.key_variable = test_pub();
        sources.endpoint_variable = c.variable;
        auto updater = updater_from_config(sources);
        // On a mismatch, the failure message shows what came back: the href on success or the
        // error otherwise.
        ASSERT_EQ(updater.ok(), c.ok) << (updater.ok() ? updater.value().endpoints.at(0).href() : updater.error());
        if (c.ok) {
            ASSERT_EQ(updater.value().endpoints.size(), 1u);
            EXPECT_EQ(updater.value().endpoints[0].href(), c.expected);
            EXPECT_EQ(key_id_of(updater.value()), "F12C6874DCDB4B7C");
            // Development mode allows loopback HTTP in every accepted case here.
            EXPECT_TRUE(updater.value().allow_loopback_http);
        } else {
            EXPECT_EQ(updater.error(), c.expected);
        }
    }
}

TEST(UpdaterSourcesOrder, KeyVariableThenKeyFileThenPackaged) {
    TempFolder root;
    std::filesystem::create_directories(root / "local" / "keys");
    const auto key_file = updater_key_file(root.path());
    // The key file's place is fixed relative to the repository root.
    EXPECT_EQ(key_file, root.path() / "local" / "keys" / "launcher-updater-public.key");

    // No variable, no file: the packaged endpoint and key; the endpoint variable is not read.
    UpdaterSources sources = development_sources(root.path());
    // Without a key variable or key file, this endpoint variable is ignored and the packaged
    // endpoint is used.
    sources.endpoint_variable = "http://127.0.0.1:9/elsewhere.json";
    auto packaged = updater_from_config(sources);
    ASSERT_TRUE(packaged.ok()) << packaged.error();
    EXPECT_EQ(packaged.value().endpoints.at(0).href(), kPackagedEndpoint);
    EXPECT_EQ(key_id_of(packaged.value()), "0D26E1FC39121BEF");

    // A blank file counts as none.
    write_file(key_file, " \n");
    ASSERT_TRUE(updater_from_config(sources).ok());
    // A blank key file is treated as absent, so the packaged key stays in charge.
    EXPECT_EQ(key_id_of(updater_from_config(sources).value()), "0D26E1FC39121BEF");

    // The key file, in base64 form, brings the endpoint variable with it.
    write_file(key_file, core::encode_base64(test_pub()) + "\n");
    // Once the file supplies the key, the endpoint variable takes effect as well.
    auto from_file = updater_from_config(sources);
    ASSERT_TRUE(from_file.ok()) << from_file.error();
    EXPECT_EQ(key_id_of(from_file.value()), "F12C6874DCDB4B7C");
    EXPECT_EQ(from_file.value().endpoints.at(0).href(), "http://127.0.0.1:9/elsewhere.json");

    // A blank variable leaves the file in charge; a set one wins over it.
    sources.key_variable = "\t ";
    // A blank variable is treated as unset and a set one wins over the file: the key ID switches
    // to the other key.
    EXPECT_EQ(key_id_of(updater_from_config(sources).value()), "F12C6874DCDB4B7C");
    sources.key_variable = other_pub();
    EXPECT_EQ(key_id_of(updater_from_config(sources).value()), "0D26E1FC39121BEF");

    // A variable that is not UTF-8 counts as unset.
    sources.key_variable = std::string("\xff\xfe");
    EXPECT_EQ(key_id_of(updater_from_config(sources).value()), "F12C6874DCDB4B7C");

    // A key file in neither form is refused with the key-form error.
    sources.key_variable.reset();
    write_file(key_file, "garbage\n");
    // A malformed key file is not skipped in favour of the packaged key; it is an error.
    EXPECT_TRUE(updater_from_config(sources).error().starts_with("SELF_UPDATE_CONFIG_INVALID: a chave publica"));
}

TEST(UpdaterSourcesOrder, KeyFileThatCannotBeRead) {
    TempFolder root;
    const auto key_file = updater_key_file(root.path());
    // Reading a directory fails, and the error carries the system's reason after the path.
    std::filesystem::create_directories(key_file);  // a folder where the file should be
    auto unreadable = updater_from_config(development_sources(root.path()));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(),
              "SELF_UPDATE_CONFIG_INVALID: chave publica do updater ausente em " + key_file.string() + ": Is a directory");

    std::filesystem::remove(key_file);
    // A file that starts with an invalid UTF-8 byte is an error here, unlike a non-UTF-8 variable,
    // which counts as unset.
    write_file(key_file, "\xff" + test_pub());
    auto not_utf8 = updater_from_config(development_sources(root.path()));
    ASSERT_FALSE(not_utf8.ok());
    EXPECT_EQ(not_utf8.error(), "SELF_UPDATE_CONFIG_INVALID: chave publica do updater ausente em " + key_file.string() +
                                    ": stream did not contain valid UTF-8");

    UpdaterSources no_root = development_sources(root.path());
    no_root.repository_root.reset();
    // Without a root and without a key variable, the key file cannot be located. That error has no
    // code prefix.
    EXPECT_EQ(updater_from_config(no_root).error(), "Could not resolve launcher repository root");
    // A key variable makes the checkout irrelevant.
    no_root.key_variable = test_pub();
    EXPECT_TRUE(updater_from_config(no_root).ok());
}

TEST(UpdaterSourcesOrder, ProductionModeHonoursNoOverride) {
    TempFolder root;
    std::filesystem::create_directories(root / "local" / "keys");
    write_file(updater_key_file(root.path()), test_pub());
    UpdaterSources sources = development_sources(root.path());
    // In production only the packaged key and endpoint count, so none of the development overrides
    // set below is read.
    sources.development_mode = false;
    sources.key_variable = test_pub();
    sources.endpoint_variable = "http://127.0.0.1:7878/launcher/release.json";
    auto updater = updater_from_config(sources);
    ASSERT_TRUE(updater.ok()) << updater.error();
    EXPECT_EQ(key_id_of(updater.value()), "0D26E1FC39121BEF");
    EXPECT_EQ(updater.value().endpoints.at(0).href(), kPackagedEndpoint);
    // Loopback HTTP downloads stay refused in production.
    EXPECT_FALSE(updater.value().allow_loopback_http);
    // Not even a malformed override is looked at.
    sources.key_variable = "garbage";
    EXPECT_TRUE(updater_from_config(sources).ok());
}

TEST(UpdaterSourcesOrder, PackagedSettingsThatCannotServe) {
    UpdaterSources sources;
    sources.packaged.endpoints = {std::string(kPackagedEndpoint)};
    // Without development mode or a packaged key there is no key at all, and that is a
    // configuration error.
    EXPECT_EQ(updater_from_config(sources).error(),
              "SELF_UPDATE_CONFIG_INVALID: this launcher was built without an update public key");
    sources.packaged.pubkey = core::encode_base64(test_pub());
    // Packaged endpoints must use https with no loopback exception, unlike the development
    // endpoint variable.
    sources.packaged.endpoints = {"http://updates.zorvek.example/launcher/release.json"};
    EXPECT_EQ(updater_from_config(sources).error(),
              "SELF_UPDATE_CONFIG_INVALID: update endpoint http://updates.zorvek.example/launcher/release.json does "
              "not use https");
}

}  // namespace
}  // namespace zorvek::selfupdate
