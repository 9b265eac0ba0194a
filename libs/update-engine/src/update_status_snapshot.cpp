/*
 * Copies the active operation marker, the current plan and the state machine's state into one
 * value, reading each from the service in turn.
 */
#include "zorvek/update/update_status_snapshot.hpp"

#include "zorvek/update/update_service.hpp"

namespace zorvek::update {

UpdateStatusSnapshot update_status_snapshot(const UpdateService& service) {
    UpdateStatusSnapshot snapshot;
    snapshot.active_operation = service.active_operation();
    snapshot.current_plan = service.current_plan();
    snapshot.state = service.state_machine().state();
    return snapshot;
}

}  // namespace zorvek::update
