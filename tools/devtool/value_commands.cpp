// Subcommands over the release contract's value rules: timestamps, versions and relative paths.
#include <ostream>

#include "command_table.hpp"
#include "zorvek/contract/text_rules.hpp"
#include "zorvek/contract/value_types.hpp"

namespace zorvek::devtool {

namespace {

// Shared refusal path of the value subcommands. It prints the formatted contract error on the same
// output stream as a success, not on standard error, and returns the refused exit code.
int refused(std::ostream& out, const contract::ContractError& error) {
    out << contract::format_contract_error(error) << '\n';
    return kExitRefused;
}

}  // namespace

void add_value_commands(CommandTable& table) {
    table.push_back({"timestamp", "TEXT", [](const Arguments& args, std::ostream& out) {
                         if (args.size() != 1) {
                             return kExitUsage;
                         }
                         // Prints as_str() of the parsed timestamp rather than echoing the
                         // argument.
                         const auto timestamp = contract::UtcTimestamp::from_str(args[0]);
                         if (!timestamp.ok()) {
                             return refused(out, timestamp.error());
                         }
                         out << timestamp.value().as_str() << '\n';
                         return kExitOk;
                     }});
    table.push_back({"semver", "TEXT", [](const Arguments& args, std::ostream& out) {
                         if (args.size() != 1) {
                             return kExitUsage;
                         }
                         // As with timestamp, the printed text comes from the parsed version's
                         // as_str(), not from the raw argument.
                         const auto version = contract::SemanticVersion::from_str(args[0]);
                         if (!version.ok()) {
                             return refused(out, version.error());
                         }
                         out << version.value().as_str() << '\n';
                         return kExitOk;
                     }});
    table.push_back({"semver-compare", "A B", [](const Arguments& args, std::ostream& out) {
                         if (args.size() != 2) {
                             return kExitUsage;
                         }
                         // Both texts are handed to the comparison as given. If either is refused,
                         // one contract error is reported and nothing else is printed.
                         const auto order = contract::compare_semantic_versions(args[0], args[1]);
                         if (!order.ok()) {
                             return refused(out, order.error());
                         }
                         // Only the sign of the result is used: a negative value prints "<", a
                         // positive one ">", and zero "=".
                         out << (order.value() < 0 ? "<" : order.value() > 0 ? ">" : "=") << '\n';
                         return kExitOk;
                     }});
    table.push_back({"relative-path", "TEXT", [](const Arguments& args, std::ostream& out) {
                         if (args.size() != 1) {
                             return kExitUsage;
                         }
                         // Only the check's success matters here. Its value is never printed.
                         const auto checked = contract::validate_relative_path(args[0]);
                         if (!checked.ok()) {
                             return refused(out, checked.error());
                         }
                         // On success the argument is echoed exactly as given.
                         out << args[0] << '\n';
                         return kExitOk;
                     }});
}

}  // namespace zorvek::devtool
