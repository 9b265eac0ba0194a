/*
 * Checks the JSON form of a LauncherErrorDto as written by write_launcher_error_dto. The five
 * members come in a fixed order, texts are escaped, and the object also works as one value inside
 * an enclosing document in pretty layout.
 */
#include "zorvek/core/error_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvek::core {
namespace {

// Writes one DTO as a whole compact document with no enclosing object, so the output is exactly
// the object text.
std::string compact(const LauncherErrorDto& dto) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    write_launcher_error_dto(writer, dto);
    return out;
}

TEST(LauncherErrorDtoJson, WritesTheFiveMembersInOrderWithTheirTextsEscaped) {
    const LauncherErrorDto dto{"FILESYSTEM", "Falha ao acessar \"arquivos\" locais.",
                               std::string("path C:\\game\nline\x01") + '\0' + "end", "signature.read_public_key", false};
    EXPECT_EQ(compact(dto),
              "{\"code\":\"FILESYSTEM\",\"message\":\"Falha ao acessar \\\"arquivos\\\" locais.\","
              "\"diagnosticMessage\":\"path C:\\\\game\\nline\\u0001\\u0000end\","
              "\"operation\":\"signature.read_public_key\",\"retryable\":false}");

    // Empty texts still appear as members, and retryable is written as a bare true.
    const LauncherErrorDto retryable{"UPDATE_SERVER_UNAVAILABLE", "", "", "http.get", true};
    EXPECT_EQ(compact(retryable),
              "{\"code\":\"UPDATE_SERVER_UNAVAILABLE\",\"message\":\"\",\"diagnosticMessage\":\"\","
              "\"operation\":\"http.get\",\"retryable\":true}");
}

TEST(LauncherErrorDtoJson, IsAValueInsideAnEnclosingDocument) {
    std::string out;
    json::Writer writer(out, json::Layout::Pretty);
    writer.begin_object();
    writer.key("error");
    write_launcher_error_dto(writer, LauncherErrorDto{"INTERNAL", "m", "d", "op", false});
    writer.end_object();
    EXPECT_EQ(out,
              "{\n"
              "  \"error\": {\n"
              "    \"code\": \"INTERNAL\",\n"
              "    \"message\": \"m\",\n"
              "    \"diagnosticMessage\": \"d\",\n"
              "    \"operation\": \"op\",\n"
              "    \"retryable\": false\n"
              "  }\n"
              "}");
}

}  // namespace
}  // namespace zorvek::core
