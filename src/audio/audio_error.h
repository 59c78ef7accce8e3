// Failures of the audio layer are values: an AudioResult holds either the
// value or an AudioError with a human-readable description; AudioResult<void>
// is success or an AudioError.
#pragma once

#include <string>
#include <utility>

#include "core/result.h"

namespace riduridiz::audio {

struct AudioError {
    std::string message;
};

template <typename T>
using AudioResult = Result<T, AudioError>;

// The error side of an AudioResult: `return failure("cannot ...");`.
inline Failure<AudioError> failure(std::string message) { return Failure(AudioError{std::move(message)}); }

}  // namespace riduridiz::audio
