// The settings, history, news, cache, logs and diagnostics commands.
#include "zorvek/shell/command_bodies.hpp"

namespace zorvek::shell {

host::CommandResult get_settings(CommandEnv&) { return command_not_built("get_settings"); }

host::CommandResult save_settings(CommandEnv&, core::LauncherSettings) { return command_not_built("save_settings"); }

host::CommandResult get_update_history(CommandEnv&) { return command_not_built("get_update_history"); }

host::CommandResult get_repair_history(CommandEnv&) { return command_not_built("get_repair_history"); }

host::CommandResult get_news(CommandEnv&) { return command_not_built("get_news"); }

host::CommandResult clear_download_cache(CommandEnv&) { return command_not_built("clear_download_cache"); }

host::CommandResult open_logs_folder(CommandEnv&) { return command_not_built("open_logs_folder"); }

host::CommandResult export_diagnostics(CommandEnv&) { return command_not_built("export_diagnostics"); }

}  // namespace zorvek::shell
