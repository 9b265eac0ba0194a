/*
 * Parses two semantic versions and reports whether the left one is newer than the right. A version
 * that cannot be parsed fails with a ManifestValidation error naming which side was at fault.
 */
#include "zorvek/update/compare_versions.hpp"

#include "zorvek/contract/value_types.hpp"

namespace zorvek::update {

namespace {

core::LauncherError unparsable(std::string_view diagnostic, const contract::ContractError& error) {
    return core::with_source_message(core::new_launcher_error(core::ErrorKind::ManifestValidation,
                                                              "Semantic version is invalid.", diagnostic, false,
                                                              "version.compare"),
                                     error.message);
}

}  // namespace

core::CoreResult<bool> compare_versions(std::string_view left, std::string_view right) {
    auto left_version = contract::SemanticVersion::from_str(left);
    if (!left_version.ok()) {
        return fail(unparsable("left semantic version could not be parsed", left_version.error()));
    }
    auto right_version = contract::SemanticVersion::from_str(right);
    if (!right_version.ok()) {
        return fail(unparsable("right semantic version could not be parsed", right_version.error()));
    }
    // The result is true only for a strictly greater left version, so equal versions give false.
    return contract::compare_semantic_versions(left_version.value(), right_version.value()) > 0;
}

}  // namespace zorvek::update
