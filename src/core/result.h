// The program's one way of returning "a value or why not": Result<T, E>
// holds either a T or an error E, in the shape of C++23's std::expected
// (which the C++20 standard library here lacks). Failure<E> builds the error
// side, as std::unexpected does; Result<void, E> is success or an error.
// Nothing here throws except value() and error() on the wrong side.
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace riduridiz {

// The error side of a Result, on its way into one: `return Failure(text);`.
template <class E>
class Failure {
public:
    template <class G = E>
        requires(!std::same_as<std::remove_cvref_t<G>, Failure> && std::constructible_from<E, G>)
    explicit Failure(G&& error) : error_(std::forward<G>(error)) {}

    const E& error() const& noexcept { return error_; }
    E& error() & noexcept { return error_; }
    E&& error() && noexcept { return std::move(error_); }

    friend bool operator==(const Failure& a, const Failure& b)
        requires std::equality_comparable<E>
    {
        return a.error_ == b.error_;
    }

private:
    E error_;
};

template <class E>
Failure(E) -> Failure<E>;

template <class X>
inline constexpr bool is_failure = false;
template <class E>
inline constexpr bool is_failure<Failure<E>> = true;

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result()
        requires std::default_initializable<T>
        : state_(std::in_place_index<0>) {}

    // A value, converted implicitly as std::expected does.
    template <class U = T>
        requires(!std::same_as<std::remove_cvref_t<U>, Result> && !is_failure<std::remove_cvref_t<U>> &&
                 std::constructible_from<T, U>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    template <class G>
        requires std::constructible_from<E, const G&>
    Result(const Failure<G>& failure) : state_(std::in_place_index<1>, failure.error()) {}
    template <class G>
        requires std::constructible_from<E, G>
    Result(Failure<G>&& failure) : state_(std::in_place_index<1>, std::move(failure).error()) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // value() throws std::bad_variant_access without a value; *, -> and
    // error() expect the side they name.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & noexcept { return *std::get_if<0>(&state_); }
    const T& operator*() const& noexcept { return *std::get_if<0>(&state_); }
    T&& operator*() && noexcept { return std::move(*std::get_if<0>(&state_)); }
    T* operator->() noexcept { return std::get_if<0>(&state_); }
    const T* operator->() const noexcept { return std::get_if<0>(&state_); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }
    template <class G>
    E error_or(G&& fallback) const& {
        return has_value() ? static_cast<E>(std::forward<G>(fallback)) : error();
    }

    friend bool operator==(const Result& a, const Result& b)
        requires std::equality_comparable<T> && std::equality_comparable<E>
    {
        return a.state_ == b.state_;
    }
    friend bool operator==(const Result& a, const Failure<E>& b)
        requires std::equality_comparable<E>
    {
        return !a.has_value() && a.error() == b.error();
    }

private:
    std::variant<T, E> state_;
};

// Success without a value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() noexcept = default;
    template <class G>
        requires std::constructible_from<E, const G&>
    Result(const Failure<G>& failure) : error_(failure.error()) {}
    template <class G>
        requires std::constructible_from<E, G>
    Result(Failure<G>&& failure) : error_(std::move(failure).error()) {}

    bool has_value() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }

    // value() throws std::bad_variant_access on an error, as the valued
    // form does; * and error() expect the side they name.
    void value() const {
        if (error_) throw std::bad_variant_access();
    }
    void operator*() const noexcept {}

    E& error() & { return error_.value(); }
    const E& error() const& { return error_.value(); }
    E&& error() && { return std::move(error_).value(); }

    template <class G>
    E error_or(G&& fallback) const& {
        return has_value() ? static_cast<E>(std::forward<G>(fallback)) : *error_;
    }

    friend bool operator==(const Result& a, const Result& b)
        requires std::equality_comparable<E>
    {
        return a.error_ == b.error_;
    }
    friend bool operator==(const Result& a, const Failure<E>& b)
        requires std::equality_comparable<E>
    {
        return !a.has_value() && a.error() == b.error();
    }

private:
    std::optional<E> error_;  // empty: success
};

}  // namespace riduridiz
