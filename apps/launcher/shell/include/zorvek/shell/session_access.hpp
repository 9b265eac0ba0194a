#pragma once

// The three ways a command body reaches the signed-in session: a copy read out, a session stored, the
// session cleared. Each takes the session lock only for that one step, so the lock is never held across
// a backend request. A poisoned lock fails the step with its own plain text (no code prefix) and leaves
// the slot as it was.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zorvek/common/result.hpp"
#include "zorvek/shell/poisonable_slot.hpp"

namespace zorvek::shell {

inline constexpr std::string_view kSessionReadFailure = "Não foi possível acessar a sessão local.";
inline constexpr std::string_view kSessionStoreFailure = "Não foi possível salvar a sessão local.";
inline constexpr std::string_view kSessionClearFailure = "Não foi possível limpar a sessão local.";

template <class Session>
using SessionSlot = PoisonableSlot<std::optional<Session>>;

// A copy of the session, or nothing when nobody is signed in.
template <class Session>
zorvek::Result<std::optional<Session>, std::string> read_session(SessionSlot<Session>& slot) {
    auto guard = slot.lock();
    if (guard.poisoned()) {
        return fail(std::string(kSessionReadFailure));
    }
    return guard.value();
}

template <class Session>
zorvek::Result<void, std::string> store_session(SessionSlot<Session>& slot, Session session) {
    auto guard = slot.lock();
    if (guard.poisoned()) {
        return fail(std::string(kSessionStoreFailure));
    }
    guard.value() = std::move(session);
    return success<std::string>();
}

template <class Session>
zorvek::Result<void, std::string> clear_session(SessionSlot<Session>& slot) {
    auto guard = slot.lock();
    if (guard.poisoned()) {
        return fail(std::string(kSessionClearFailure));
    }
    guard.value().reset();
    return success<std::string>();
}

}  // namespace zorvek::shell
