#pragma once

// Places in the apply where the crash tests stop the process dead. In the library that ships, a fault point
// is nothing at all: the macro expands to no code. Only the test build of the update engine
// (zorvek_update_engine_faults, compiled with ZORVEK_FAULT_INJECTION) turns each one into a call that
// counts the points passed and kills the process with SIGKILL at the one the environment names:
//
//     ZORVEK_FAULT_KILL_AT=N      the N-th point passed (1 = the first) kills the process;
//     ZORVEK_FAULT_TRACE=FILE     every point passed appends its name as one line to FILE.

#include <string_view>

namespace zorvek::update {

#ifdef ZORVEK_FAULT_INJECTION
// Counts one point passed; see above.
void fault_point(std::string_view name) noexcept;
#define ZORVEK_FAULT_POINT(name) ::zorvek::update::fault_point(name)
#else
#define ZORVEK_FAULT_POINT(name) ((void)0)
#endif

}  // namespace zorvek::update
