#pragma once

// libcurl's process-wide set-up, its TLS library included.

#include <string>

#include "zorvek/common/result.hpp"

namespace zorvek::http {

// Initialises libcurl and its TLS back end once per process; safe from any thread. Every call returns
// the outcome of the first: nothing, or libcurl's text for why it could not be initialised. Building a
// Client calls it, so callers need it only to report the failure early.
zorvek::Result<void, std::string> install_default_crypto_provider();

}  // namespace zorvek::http
