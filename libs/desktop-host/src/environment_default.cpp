/*
 * Sets an environment variable for this object's lifetime only if it was unset, and on destruction
 * removes it only when this object's own set succeeded.
 */
#include "zorvek/host/environment_default.hpp"

#include <cstdlib>
#include <utility>

namespace zorvek::host {

EnvironmentDefault::EnvironmentDefault(std::string name, const std::string& value) : name_(std::move(name)) {
    if (std::getenv(name_.c_str()) == nullptr) {
        given_ = ::setenv(name_.c_str(), value.c_str(), 0) == 0;
    }
}

EnvironmentDefault::~EnvironmentDefault() {
    if (given_) {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace zorvek::host
