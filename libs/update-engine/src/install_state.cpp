// write_install_state: the record of a release as installed, shared by the apply and the repair.
#include <utility>
#include <vector>

#include "zorvek/contract/contract_error.hpp"
#include "zorvek/core/installed_file_conversions.hpp"
#include "zorvek/update/apply_update.hpp"

namespace zorvek::update {

// Records plan.to_version as the installed game release, with the plan's manifest digest, target
// details and file list, replacing the stored state through the service's database.
core::CoreResult<void> write_install_state(const UpdateService& service, const contract::UpdatePlan& plan) {
    auto now = contract::UtcTimestamp::from_string(contract::now_utc_rfc3339());
    if (!now.ok()) {
        // If the current time text fails to parse, the state is still written, stamped with the
        // Unix epoch. That one time fills both release timestamps and every file row.
        now = contract::UtcTimestamp::from_str("1970-01-01T00:00:00Z");
    }
    // The plan's digest must be well-formed SHA-256 hex. Otherwise nothing is written and a
    // HashMismatch error carrying the contract's diagnostic is returned.
    auto digest = contract::Sha256Hex::from_str(plan.manifest_sha256);
    if (!digest.ok()) {
        return fail(core::new_launcher_error_with_detail(core::ErrorKind::HashMismatch, "Manifest hash is invalid.",
                                                         contract::format_contract_error(digest.error()), false,
                                                         "install.write_state"));
    }
    const auto& payload = plan.manifest.payload;
    const core::InstalledRelease release{
        contract::Product::Game, plan.to_version, payload.channel,  payload.platform,      payload.architecture,
        std::move(digest).value(), now.value(),    now.value(),      plan.executable_path,
    };
    // One row at a time, as each is stored.
    return service.database().replace_install_state(
        release, {payload.files.size(), [&](std::size_t index) {
                      // Each row is built from the manifest entry at that index, stamped with the
                      // shared time and plan.to_version.
                      return core::installed_file_from_manifest_file(payload.files[index], now.value(), plan.to_version);
                  }});
}

}  // namespace zorvek::update
