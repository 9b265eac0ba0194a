#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorvek {

// The failure side of a Result, kept apart so that Result<T, E> stays unambiguous even when T and E
// are the same type.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

// Either a value or an error; fallible operations return one instead of throwing.
template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(const T& value) : state_(std::in_place_index<0>, value) {}
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                 !std::is_same_v<std::decay_t<U>, T>)
    Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Result(Failure<G>&& failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}
    template <class G>
        requires std::is_constructible_v<E, const G&>
    Result(const Failure<G>& failure) : state_(std::in_place_index<1>, E(failure.error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(state_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }

    // Passes the error on to a caller whose result has another value type.
    Failure<E> failure() && { return Failure<E>{std::get<1>(std::move(state_))}; }
    Failure<E> failure() const& { return Failure<E>{std::get<1>(state_)}; }

private:
    std::variant<T, E> state_;
};

// Success with no value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
        requires std::is_constructible_v<E, G&&>
    Result(Failure<G>&& failure) : error_(std::in_place, E(std::move(failure.error))), failed_(true) {}
    template <class G>
        requires std::is_constructible_v<E, const G&>
    Result(const Failure<G>& failure) : error_(std::in_place, E(failure.error)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }

    E& error() & {
        assert(failed_);
        return *error_;
    }
    const E& error() const& {
        assert(failed_);
        return *error_;
    }
    E&& error() && {
        assert(failed_);
        return std::move(*error_);
    }
    Failure<E> failure() && { return Failure<E>{std::move(*error_)}; }
    Failure<E> failure() const& { return Failure<E>{*error_}; }

private:
    struct Empty {};
    // std::optional without pulling <optional> semantics for E that lacks a default constructor.
    template <class X>
    struct Slot {
        Slot() = default;
        template <class... A>
        explicit Slot(std::in_place_t, A&&... a) : v(std::in_place_index<1>, std::forward<A>(a)...) {}
        X& operator*() { return std::get<1>(v); }
        const X& operator*() const { return std::get<1>(v); }
        std::variant<Empty, X> v;
    };
    Slot<E> error_;
    bool failed_ = false;
};

// A successful Result<void, E>.
template <class E>
Result<void, E> success() {
    return Result<void, E>();
}

}  // namespace zorvek

// Returns the error of `expr` from the enclosing function when it failed.
#define ZORVEK_TRY(expr)                                          \
    do {                                                          \
        auto&& zorvek_try_result_ = (expr);                       \
        if (!zorvek_try_result_.ok()) {                           \
            return std::move(zorvek_try_result_).failure();       \
        }                                                         \
    } while (false)
