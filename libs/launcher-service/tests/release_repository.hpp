#pragma once

// The launcher service's tests use the shared update server fixture under their own namespace.

#include "zorvek/testing/release_repository.hpp"

namespace zorvek::service::test {

namespace fs = std::filesystem;
using zorvek::testing::GameFiles;
using zorvek::testing::game_files;
using zorvek::testing::install_published;
using zorvek::testing::PublishOptions;
using zorvek::testing::ReleaseRepository;

}  // namespace zorvek::service::test
