// Failures of the audio layer are values: a Result holds either the value or
// an AudioError with a human-readable description.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace riduridiz::audio {

struct AudioError {
    std::string message;
};

template <typename T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(AudioError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const AudioError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, AudioError> state_;
};

}  // namespace riduridiz::audio
