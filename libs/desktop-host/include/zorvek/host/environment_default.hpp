#pragma once

#include <string>

namespace zorvek::host {

// A value for one environment variable that a library reads at a known moment of the start-up, given
// only when the user left the variable unset, and taken away again when the object ends: programs the
// launcher starts later (the game) never inherit it. Main thread, before any other thread reads the
// environment.
class EnvironmentDefault {
public:
    EnvironmentDefault(std::string name, const std::string& value);
    ~EnvironmentDefault();
    EnvironmentDefault(const EnvironmentDefault&) = delete;
    EnvironmentDefault& operator=(const EnvironmentDefault&) = delete;

    // Whether this object gave the value (false when the user had set the variable).
    bool given() const noexcept { return given_; }

private:
    std::string name_;
    bool given_ = false;
};

}  // namespace zorvek::host
