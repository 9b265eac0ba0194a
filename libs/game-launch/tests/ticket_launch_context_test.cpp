/*
 * Checks that launch_context_from_ticket carries every ticket field and the optional account login
 * into the launch context, and that serialize_launch_context writes them as JSON in a fixed key
 * order. It also checks that the UDP port is refused outside 0 to 65535 with a non-retryable
 * Configuration error.
 */
#include "zorvek/launch/ticket_launch_context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zorvek::launch {
namespace {

backend::GameTicketCreateResponse ticket_with_port(std::int32_t udp_port) {
    // The secret holds a quote and the host is padded with spaces, so the expected JSON proves
    // escaping and that the host is not trimmed; fields go in constructor order, unlike the
    // serialized key order.
    return {"ticket-1", "s3cr\"t", "2030-01-01T00:00:00Z", "aurora-ch-1-1", " 127.0.0.1 ", udp_port, "7"};
}

TEST(TicketLaunchContext, EveryFieldLandsInItsPlace) {
    const auto context = launch_context_from_ticket(ticket_with_port(7101), std::string("demo_player"));
    ASSERT_TRUE(context.ok());
    EXPECT_EQ(serialize_launch_context(context.value()),
              R"({"ticketId":"ticket-1","ticketSecret":"s3cr\"t","serverInstanceId":"aurora-ch-1-1",)"
              R"("host":" 127.0.0.1 ","udpPort":7101,"protocolVersion":"7","expiresAtUtc":"2030-01-01T00:00:00Z",)"
              R"("accountLoginId":"demo_player"})");

    const auto without_account = launch_context_from_ticket(ticket_with_port(7101), std::nullopt);
    ASSERT_TRUE(without_account.ok());
    EXPECT_EQ(without_account.value().account_login_id, std::nullopt);
}

TEST(TicketLaunchContext, PortMustFitSixteenBits) {
    // Covers both ends of the 16-bit range, the values just past them, and the 32-bit extremes.
    const struct {
        std::int32_t port;
        bool accepted;
    } cases[] = {
        {0, true}, {1, true}, {65535, true}, {-1, false}, {65536, false}, {INT32_MIN, false}, {INT32_MAX, false},
    };
    for (const auto& c : cases) {
        const auto context = launch_context_from_ticket(ticket_with_port(c.port), std::string("demo_player"));
        if (c.accepted) {
            ASSERT_TRUE(context.ok()) << c.port;
            EXPECT_EQ(context.value().udp_port, c.port);
            continue;
        }
        ASSERT_FALSE(context.ok()) << c.port;
        const core::LauncherError& error = context.error();
        EXPECT_EQ(error.kind, core::ErrorKind::Configuration);
        EXPECT_EQ(error.user_message, "Servidor retornou uma porta invalida.");
        EXPECT_EQ(error.diagnostic_message, "game ticket UDP port is outside u16 range");
        EXPECT_EQ(error.operation, "core.game_ticket.validate");
        EXPECT_FALSE(error.retryable);
    }
}

}  // namespace
}  // namespace zorvek::launch
