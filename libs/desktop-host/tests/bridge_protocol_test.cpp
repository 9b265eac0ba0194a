/*
 * Tests reading the page's invoke messages and event command arguments, and writing the scripts
 * that settle calls and deliver events. It also tests the id rules of the listener registry.
 */
#include "zorvek/host/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include "zorvek/host/event_listeners.hpp"

namespace zorvek::host {
namespace {

// The arguments come back as compact JSON text: whitespace is dropped, while number text such as
// 2.5e3 and non-ASCII characters are kept as written.
TEST(BridgeProtocol, InvokeMessagesAreRead) {
    const auto message = parse_invoke_message(
        R"({"token":"t0k","cmd":"save_settings","args":{"settings":{"a":[1, 2.5e3,"ç"]}},"resolve":7,"reject":8})");
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(message->token, "t0k");
    EXPECT_EQ(message->command, "save_settings");
    EXPECT_EQ(message->args_json, R"({"settings":{"a":[1,2.5e3,"ç"]}})");
    EXPECT_EQ(message->resolve_id, 7u);
    EXPECT_EQ(message->reject_id, 8u);

    // A message without args reads as an empty object.
    const auto without_args = parse_invoke_message(R"({"token":"t","cmd":"get_app_info","resolve":1,"reject":2})");
    ASSERT_TRUE(without_args.ok()) << without_args.error();
    EXPECT_EQ(without_args->args_json, "{}");
}

TEST(BridgeProtocol, MalformedInvokeMessagesAreRefused) {
    // Each text breaks one rule: it is not an object, has a missing or mistyped field, has an id
    // that is negative, fractional or above 2^53 - 1, has a duplicate key, or has text after the
    // object.
    const std::string_view cases[] = {
        "",
        "[]",
        R"({"token":"t","cmd":"x","resolve":1})",                          // no reject id
        R"({"cmd":"x","resolve":1,"reject":2})",                          // no token
        R"({"token":"t","cmd":5,"resolve":1,"reject":2})",                // name not a text
        R"({"token":"t","cmd":"x","resolve":-1,"reject":2})",             // negative id
        R"({"token":"t","cmd":"x","resolve":1.5,"reject":2})",            // fractional id
        R"({"token":"t","cmd":"x","resolve":9007199254740992,"reject":2})",  // beyond 2^53 - 1
        R"({"token":"t","cmd":"x","resolve":1,"reject":2,"cmd":"y"})",    // a second name
        R"({"token":"t","cmd":"x","resolve":1,"reject":2} trailing)",
    };
    for (const std::string_view text : cases) {
        EXPECT_FALSE(parse_invoke_message(text).ok()) << text;
    }
    // The bounds themselves pass: 2^53 - 1 = 9007199254740991 and 0 are both valid ids.
    EXPECT_TRUE(parse_invoke_message(R"({"token":"t","cmd":"x","resolve":9007199254740991,"reject":0})").ok());
}

// listen needs a handler id, while the target field is accepted without being checked here; a
// missing eventId is named in the error.
TEST(BridgeProtocol, EventCommandArguments) {
    const auto listen =
        parse_listen_args(R"({"event":"launcher://status-changed","target":{"kind":"Any"},"handler":12})");
    ASSERT_TRUE(listen.ok()) << listen.error();
    EXPECT_EQ(listen->event, "launcher://status-changed");
    EXPECT_EQ(listen->handler, 12u);
    EXPECT_FALSE(parse_listen_args(R"({"event":"a","target":{"kind":"Any"}})").ok());
    EXPECT_FALSE(parse_listen_args(R"({"event":3,"handler":1})").ok());

    const auto unlisten = parse_unlisten_args(R"({"event":"launcher://update-progress","eventId":4})");
    ASSERT_TRUE(unlisten.ok()) << unlisten.error();
    EXPECT_EQ(unlisten->event, "launcher://update-progress");
    EXPECT_EQ(unlisten->event_id, 4u);
    const auto missing = parse_unlisten_args(R"({"event":"a"})");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("missing field `eventId`"), std::string::npos) << missing.error();
}

TEST(BridgeProtocol, ScriptsCarryTextsAsStringLiterals) {
    InvokeMessage invoke;
    invoke.resolve_id = 3;
    invoke.reject_id = 4;
    // Texts enter the script as JSON string literals, so quotes, backslashes and newlines are
    // escaped, while "</script>" is left as it is.
    EXPECT_EQ(reply_script(invoke, true, R"({"a":"</script>"})"),
              R"(__ZORVEK_NATIVE__.settle(3,4,true,"{\"a\":\"</script>\"}");)");
    EXPECT_EQ(reply_script(invoke, false, "Command get_News not found"),
              R"(__ZORVEK_NATIVE__.settle(3,4,false,"Command get_News not found");)");
    EXPECT_EQ(reply_script(invoke, false, "line\nbreak \"quoted\" \\"),
              R"(__ZORVEK_NATIVE__.settle(3,4,false,"line\nbreak \"quoted\" \\");)");
    // An event is sent as the handler id plus one JSON record text holding the event name, the
    // listener id and the payload, which the shim's event entry parses.
    EXPECT_EQ(event_script(9, "launcher://status-changed", 2, R"({"state":"ready"})"),
              R"(__ZORVEK_NATIVE__.event(9,"{\"event\":\"launcher://status-changed\",\"id\":2,\"payload\":{\"state\":\"ready\"}}");)");
}

// Ids stay unique across events and after clear, and unlisten needs both the event and the id to
// match.
TEST(EventListeners, IdsAreNeverReusedAndUnlistenIsExact) {
    EventListeners listeners;
    const auto a = listeners.listen("launcher://status-changed", 10);
    const auto b = listeners.listen("launcher://status-changed", 11);
    const auto c = listeners.listen("launcher://update-progress", 12);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    ASSERT_EQ(listeners.listeners_of("launcher://status-changed").size(), 2u);
    EXPECT_EQ(listeners.listeners_of("launcher://status-changed")[1].handler, 11u);

    // Id a exists, but under another event, so nothing is removed.
    EXPECT_FALSE(listeners.unlisten("launcher://update-progress", a));  // right id, wrong event
    EXPECT_TRUE(listeners.unlisten("launcher://status-changed", a));
    EXPECT_FALSE(listeners.unlisten("launcher://status-changed", a));
    ASSERT_EQ(listeners.listeners_of("launcher://status-changed").size(), 1u);
    EXPECT_EQ(listeners.listeners_of("launcher://status-changed")[0].event_id, b);

    listeners.clear();
    EXPECT_TRUE(listeners.listeners_of("launcher://update-progress").empty());
    const auto after_clear = listeners.listen("launcher://status-changed", 10);
    // clear keeps the counter, so a later id is larger than any handed out before.
    EXPECT_GT(after_clear, c);
}

}  // namespace
}  // namespace zorvek::host
