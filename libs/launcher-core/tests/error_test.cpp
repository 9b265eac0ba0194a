/*
 * Tests the error helpers. sanitize_message folds every run of white space, ASCII or Unicode, into
 * one blank and redacts each word that holds a secret marker. new_launcher_error applies that
 * sanitizing to the diagnostic and to any source message added later. to_error_dto replaces the
 * user message with a fixed text chosen by the error kind. The kind tables and the debug text
 * format are checked too.
 */
#include <gtest/gtest.h>

#include "zorvek/core/error.hpp"

namespace zorvek::core {
namespace {

TEST(SanitizeMessage, JoinsWordsWithSingleBlanks) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"  disk\tfull\n retry ", "disk full retry"},
        {"", ""},
        {" \t\n \r ", ""},
        {"a\xC2\xA0" "b", "a b"},                   // no-break space separates words
        {"a\xE3\x80\x80" "b\xE2\x80\xA8" "c", "a b c"},  // ideographic space, line separator
        {"x\xEF\xBC\xA1y", "x\xEF\xBC\xA1y"},       // a full-width letter is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_message(c.input), c.expected) << c.input;
    }
}

TEST(SanitizeMessage, RedactsEveryWordHoldingAMarker) {
    // Matching ignores case and finds the marker anywhere inside a word, as "mytokens" and
    // "app.ENV" show. The whole word is replaced, not only the marker.
    const char* redacted[] = {"PASSWORD",           "Token=abc", "mytokens", "Signing_Private_Key", "app.ENV",
                              ".environment",       "secret-like", "-----BEGIN"};
    for (const char* word : redacted) {
        EXPECT_EQ(redact_secret_like_value(word), "[REDACTED]") << word;
    }
    // Parts of a marker stay as they are. "private-key" with a hyphen is kept, while
    // "Signing_Private_Key" is redacted.
    const char* kept[] = {"private-key", "pass", "word", "tok", "en", "-----END",
                          // full-width look-alikes of "token" are not folded
                          "\xEF\xBD\x94\xEF\xBD\x8F\xEF\xBD\x8B\xEF\xBD\x85\xEF\xBD\x8E"};
    for (const char* word : kept) {
        EXPECT_EQ(redact_secret_like_value(word), word) << word;
    }
    EXPECT_EQ(sanitize_message("invalid password for user"), "invalid [REDACTED] for user");
    // Redaction looks at one word at a time, so a marker split by blanks is never put together.
    EXPECT_EQ(sanitize_message("pass word tok en"), "pass word tok en");
}

TEST(LauncherErrorTest, ConstructorRedactsAndDtoUsesFixedMessage) {
    const auto error = new_launcher_error(ErrorKind::ManifestValidation, "Update metadata is invalid.",
                                          "line one\nline two", false, "manifest.parse");
    // The newline is folded into one blank by the sanitizing done at construction.
    EXPECT_EQ(error.diagnostic_message, "line one line two");
    EXPECT_FALSE(error.source_message.has_value());
    EXPECT_FALSE(error.event_id.has_value());
    const auto dto = to_error_dto(error);
    // The DTO message comes from the kind, not from the user message given at construction. Code,
    // diagnostic, operation and retryable pass through.
    EXPECT_EQ(dto, (LauncherErrorDto{"MANIFEST_VALIDATION", "Manifesto de atualizacao invalido.", "line one line two",
                                     "manifest.parse", false}));

    EXPECT_EQ(to_error_dto(new_launcher_error(ErrorKind::Migration, "m", "d", false, "o")).message,
              "Falha no banco de dados local.");
    // "secret-like" is one word holding a marker, so all of it becomes [REDACTED] and the words
    // around it stay.
    EXPECT_EQ(new_launcher_error(ErrorKind::Configuration, "u", "launcher setting value contains a secret-like marker",
                                 false, "settings.save")
                  .diagnostic_message,
              "launcher setting value contains a [REDACTED] marker");
    EXPECT_EQ(new_launcher_error(ErrorKind::Internal, "u", "operation cancelled through cancellation token", true, "o")
                  .diagnostic_message,
              "operation cancelled through cancellation [REDACTED]");
}

TEST(LauncherErrorTest, SecondSourceMessageReplacesTheFirst) {
    auto error = new_launcher_error(ErrorKind::Filesystem, "u", "d", false, "file.copy");
    error = with_source_message(std::move(error), "first");
    // The second text replaces the first and is sanitized too: the double blank is folded and the
    // word holding "token" is redacted.
    error = with_source_message(std::move(error), "second  token=x");
    EXPECT_EQ(error.source_message, "second [REDACTED]");
}

TEST(LauncherErrorTest, KindTablesAreComplete) {
    EXPECT_EQ(error_kind_code(ErrorKind::UpdateServerUnavailable), "UPDATE_SERVER_UNAVAILABLE");
    EXPECT_EQ(error_kind_debug_name(ErrorKind::UpdateServerUnavailable), "NetworkReservedForFuture");
    EXPECT_EQ(error_kind_message(ErrorKind::Configuration), "Configuracao invalida.");
    EXPECT_EQ(error_kind_code(ErrorKind::Internal), "INTERNAL");
    EXPECT_EQ(error_kind_message(ErrorKind::Internal), "Falha interna do launcher.");
}

TEST(LauncherErrorTest, DebugTextListsTheSevenFields) {
    auto error = new_launcher_error(ErrorKind::Apply, "Apply \"failed\".", "d\\x", false, "apply.copy");
    error = with_source_message(std::move(error), "io");
    // Quotes and backslashes in the text fields are escaped. The set source_message is shown as
    // Some(...) and the absent event_id as None.
    EXPECT_EQ(launcher_error_debug_text(error),
              "LauncherError { kind: Apply, user_message: \"Apply \\\"failed\\\".\", diagnostic_message: \"d\\\\x\", "
              "source_message: Some(\"io\"), retryable: false, operation: \"apply.copy\", event_id: None }");
}

}  // namespace
}  // namespace zorvek::core
