#pragma once

// The operations of `zorvek-devtool service`: each calls one launcher service operation and gives its
// result as the compact JSON the front end receives. An operation is named by one or more words
// ("status", "history update") and takes a fixed number of arguments after them, or whatever arguments
// its own check accepts.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "zorvek/core/error.hpp"
#include "zorvek/service/launcher_service.hpp"
#include "zorvek/update/launcher_status.hpp"

namespace zorvek::devtool {

// What `service` hands an operation: the service, already initialized, and what initialization answered.
struct ServiceOpContext {
    service::LauncherService& service;
    const update::LauncherStatusDto& initialized;
    // The arguments after the operation's words.
    const Arguments& arguments;
    // Where the result goes; an operation that reports as it runs writes its lines here first.
    std::ostream& out;
};

struct ServiceOp {
    std::vector<std::string> words;
    std::size_t argument_count = 0;
    std::string usage;
    // The compact JSON text of the result, or the error to print.
    std::function<core::CoreResult<std::string>(ServiceOpContext&)> run;
    // When set, decides which arguments after the words the operation takes, in place of
    // `argument_count`; judged before anything is built.
    std::function<bool(const Arguments&)> accepts;
};

using ServiceOpTable = std::vector<ServiceOp>;

// The operations of the service's groups, each added by the file of its group.
void add_service_status_ops(ServiceOpTable& table);
void add_service_launch_ops(ServiceOpTable& table);
void add_service_update_ops(ServiceOpTable& table);
void add_service_check_ops(ServiceOpTable& table);

}  // namespace zorvek::devtool
