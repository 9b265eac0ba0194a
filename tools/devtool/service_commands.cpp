// `zorvek-devtool service ROOT [--production] [--public-key FILE] OP [ARGS]`: builds the launcher service
// over the runtime root ROOT as the launcher would (development mode unless --production), initializes it,
// runs one operation and prints its result as compact JSON. A failure prints the error as the front end
// receives it and exits 1.
#include <cstdlib>
#include <optional>
#include <ostream>

#include "command_table.hpp"
#include "service_ops.hpp"
#include "zorvek/core/error_json.hpp"
#include "zorvek/core/file_verifier.hpp"
#include "zorvek/core/runtime_paths.hpp"
#include "zorvek/core/update_origin.hpp"

namespace zorvek::devtool {

namespace {

// The launcher's own version, as the shell hands it to the service.
constexpr std::string_view kLauncherVersion = "0.1.3";

ServiceOpTable build_service_ops() {
    ServiceOpTable table;
    add_service_status_ops(table);
    add_service_launch_ops(table);
    add_service_update_ops(table);
    add_service_check_ops(table);
    return table;
}

std::string service_usage() {
    std::string usage = "ROOT [--production] [--public-key FILE] OP, OP one of:";
    for (const auto& op : build_service_ops()) {
        usage += " [" + op.usage + "]";
    }
    return usage;
}

struct ServiceInvocation {
    std::string root;
    bool production = false;
    std::optional<std::string> public_key;
    const ServiceOp* op = nullptr;
    Arguments op_arguments;
};

// The operation whose words begin `rest` and whose argument count fits what follows them.
const ServiceOp* find_op(const ServiceOpTable& table, const Arguments& rest, Arguments& op_arguments) {
    for (const auto& op : table) {
        if (rest.size() < op.words.size() || !std::equal(op.words.begin(), op.words.end(), rest.begin())) {
            continue;
        }
        Arguments tail(rest.begin() + static_cast<std::ptrdiff_t>(op.words.size()), rest.end());
        if (op.accepts ? !op.accepts(tail) : tail.size() != op.argument_count) {
            continue;
        }
        op_arguments = std::move(tail);
        return &op;
    }
    return nullptr;
}

std::optional<ServiceInvocation> parse_invocation(const Arguments& args, const ServiceOpTable& table) {
    ServiceInvocation invocation;
    std::size_t index = 0;
    if (index >= args.size()) {
        return std::nullopt;
    }
    invocation.root = args[index++];
    while (index < args.size()) {
        if (args[index] == "--production" && !invocation.production) {
            invocation.production = true;
            ++index;
        } else if (args[index] == "--public-key" && !invocation.public_key && index + 1 < args.size()) {
            invocation.public_key = args[index + 1];
            index += 2;
        } else {
            break;
        }
    }
    const Arguments rest(args.begin() + static_cast<std::ptrdiff_t>(index), args.end());
    invocation.op = find_op(table, rest, invocation.op_arguments);
    if (invocation.op == nullptr) {
        return std::nullopt;
    }
    return invocation;
}

// The public key path as the shell chooses it: the flag, else ZORVEK_LAUNCHER_PUBLIC_KEY exactly as set,
// else the development key of the source checkout.
std::filesystem::path public_key_path(const ServiceInvocation& invocation) {
    if (invocation.public_key) {
        return *invocation.public_key;
    }
    if (const char* value = std::getenv("ZORVEK_LAUNCHER_PUBLIC_KEY")) {
        return value;
    }
    return core::source_checkout_root() / "local" / "update-repository" / "keys" / "dev-public-key.json";
}

core::CoreResult<service::LauncherServiceConfig> service_config(const ServiceInvocation& invocation) {
    auto paths = core::runtime_paths_from_root(invocation.root);
    if (!paths.ok()) {
        return fail(core::runtime_path_error_to_launcher_error(paths.error(), "application.runtime_paths"));
    }
    service::LauncherServiceConfig config{
        .runtime_paths = std::move(paths).value(),
        .public_key = public_key_path(invocation),
        .launcher_version = std::string(kLauncherVersion),
        .default_settings = invocation.production ? core::default_production_settings()
                                                  : core::default_development_settings(),
        .origin_policy = invocation.production ? core::production_origin_policy_from_environment()
                                               : core::development_origin_policy(),
    };
    return config;
}

int print_error(std::ostream& out, const core::LauncherError& error) {
    std::string text;
    json::Writer writer(text, json::Layout::Compact);
    core::write_launcher_error_dto(writer, core::to_error_dto(error));
    out << text << '\n';
    return kExitRefused;
}

int run_service(const Arguments& args, std::ostream& out) {
    const ServiceOpTable table = build_service_ops();
    const auto invocation = parse_invocation(args, table);
    if (!invocation) {
        return kExitUsage;
    }
    auto config = service_config(*invocation);
    if (!config.ok()) {
        return print_error(out, config.error());
    }
    auto service = service::LauncherService::create(std::move(config).value());
    if (!service.ok()) {
        return print_error(out, service.error());
    }
    const auto initialized = service->initialize_launcher();
    if (!initialized.ok()) {
        return print_error(out, initialized.error());
    }
    ServiceOpContext context{service.value(), initialized.value(), invocation->op_arguments, out};
    const auto result = invocation->op->run(context);
    if (!result.ok()) {
        return print_error(out, result.error());
    }
    out << result.value() << '\n';
    return kExitOk;
}

}  // namespace

void add_service_commands(CommandTable& table) { table.push_back({"service", service_usage(), run_service}); }

}  // namespace zorvek::devtool
