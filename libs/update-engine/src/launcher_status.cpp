/*
 * Turns the update engine's snapshot and launcher-side facts into the status shown to the user,
 * and writes that status as a JSON object. derive_launcher_status picks the state, decides whether
 * play is allowed and whether an update is still required, and copies across the versions,
 * operation id, last error and progress. launcher_status_text maps each state to its display text.
 * write_launcher_status emits the fields in a fixed order, with null for any absent value.
 */
#include "zorvek/update/launcher_status.hpp"

#include "zorvek/core/error_json.hpp"

namespace zorvek::update {

using core::LauncherState;

std::string_view launcher_status_text(LauncherState state) noexcept {
    switch (state) {
        case LauncherState::Idle: return "Aguardando verificacao do jogo";
        case LauncherState::Checking: return "Verificando arquivos do jogo...";
        case LauncherState::UpdateRequired: return "Atualizacao disponivel";
        case LauncherState::Downloading: return "Baixando atualizacao...";
        case LauncherState::Verifying: return "Verificando integridade...";
        case LauncherState::Applying: return "Aplicando atualizacao...";
        case LauncherState::Repairing: return "Reparando arquivos...";
        case LauncherState::Ready: return "Jogo atualizado";
        case LauncherState::Launching: return "Abrindo Zorvek Online...";
        case LauncherState::Failed: return "O launcher encontrou um erro";
        case LauncherState::OfflineReady: return "Modo offline";
        case LauncherState::Blocked: return "Acao bloqueada";
    }
    // A value outside the listed states gets the same text as Failed.
    return "O launcher encontrou um erro";
}

LauncherStatusDto derive_launcher_status(const UpdateStatusSnapshot& snapshot, LauncherStatusSources sources) {
    // A launch in progress overrides whatever state the engine reports.
    const LauncherState state = sources.launch_in_progress ? LauncherState::Launching : snapshot.state;
    const bool playable_state = state == LauncherState::Ready || state == LauncherState::OfflineReady;

    LauncherStatusDto status;
    status.state = state;
    // Play needs both a playable state and an installed release; Ready with nothing installed
    // still leaves it off.
    status.play_enabled = playable_state && sources.installed_release.has_value();
    if (sources.installed_release) {
        status.installed_version = sources.installed_release->version.as_str();
    }
    if (snapshot.current_plan) {
        status.target_version = snapshot.current_plan->to_version.as_str();
        // An update counts as required only outside Ready and OfflineReady, even when the plan
        // marks it required. Without a plan, neither this field nor the target version is set
        // here.
        status.update_required = !playable_state && snapshot.current_plan->update_required;
    }
    status.operation_id = snapshot.active_operation;
    status.status_text = launcher_status_text(state);
    // sources is taken by value, so the error and progress are moved rather than copied.
    status.last_error = std::move(sources.last_error);
    status.progress = std::move(sources.last_progress);
    return status;
}

void write_launcher_status(json::Writer& writer, const LauncherStatusDto& status) {
    writer.begin_object();
    writer.key("state");
    // The state is written by its name from launcher_state_name, while statusText carries the
    // display text.
    writer.string(core::launcher_state_name(status.state));
    writer.key("playEnabled");
    writer.boolean(status.play_enabled);
    writer.key("installedVersion");
    writer.string_or_null(status.installed_version);
    writer.key("targetVersion");
    writer.string_or_null(status.target_version);
    writer.key("updateRequired");
    writer.boolean(status.update_required);
    writer.key("operationId");
    writer.string_or_null(status.operation_id);
    writer.key("statusText");
    writer.string(status.status_text);
    writer.key("lastError");
    // lastError and progress are always written as keys, and hold null when unset.
    if (status.last_error) {
        core::write_launcher_error_dto(writer, *status.last_error);
    } else {
        writer.null();
    }
    writer.key("progress");
    if (status.progress) {
        core::serialize_update_progress(writer, *status.progress);
    } else {
        writer.null();
    }
    writer.end_object();
}

}  // namespace zorvek::update
