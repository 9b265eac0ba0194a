// Where the update check takes the public update key from decides what it trusts: the key document as a
// file or built into the program verifies the release it signs; another key refuses it; a launcher
// built without any key refuses every release as a signature failure.
#include <gtest/gtest.h>

#include <string>

#include "release_repository.hpp"
#include "zorvek/service/launcher_service.hpp"

namespace zorvek::service {
namespace {

using namespace test;

core::CoreResult<update::UpdateCheckResultDto> check_with_key(ReleaseRepository& repository,
                                                             const std::filesystem::path& root, core::PublicKeySource key) {
    LauncherService service = launcher_for(repository, root, std::move(key));
    return service.check_for_updates();
}

TEST(LauncherServiceKey, TheKeySourceDecidesWhichReleasesAreTrusted) {
    zorvek::testing::TempFolder temp;
    ReleaseRepository repository(temp / "repository");
    repository.publish("1.0.0", game_files("1.0.0"));
    const std::string document = zorvek::testing::read_file(repository.public_key());

    for (const core::PublicKeySource& trusted : {core::PublicKeySource(repository.public_key()),
                                                 core::PublicKeySource::built_in(document)}) {
        const auto checked = check_with_key(repository, temp / ("trusted-" + std::to_string(static_cast<int>(trusted.kind()))),
                                            trusted);
        ASSERT_TRUE(checked.ok()) << checked.error().diagnostic_message;
        EXPECT_TRUE(checked->plan->update_required);
        EXPECT_EQ(checked->plan->to_version.as_str(), "1.0.0");
    }

    // Another key built in: the release's signature does not verify.
    ReleaseRepository other(temp / "other");
    const auto foreign = check_with_key(repository, temp / "foreign",
                                        core::PublicKeySource::built_in(zorvek::testing::read_file(other.public_key())));
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error().kind, core::ErrorKind::SignatureValidation);
    EXPECT_EQ(foreign.error().operation, "manifest.verify_signature");

    // No key at all: refused before anything is trusted, whatever the server offers.
    const auto keyless = check_with_key(repository, temp / "keyless", core::PublicKeySource::missing());
    ASSERT_FALSE(keyless.ok());
    EXPECT_EQ(keyless.error().kind, core::ErrorKind::SignatureValidation);
    EXPECT_EQ(keyless.error().diagnostic_message, "public update key is not built into this launcher");
    EXPECT_EQ(keyless.error().operation, "signature.read_public_key");
}

}  // namespace
}  // namespace zorvek::service
