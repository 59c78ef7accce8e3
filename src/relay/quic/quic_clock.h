// The timestamps ngtcp2 is driven with: nanoseconds on the steady clock.
#pragma once

#include <chrono>
#include <cstdint>

#include <ngtcp2/ngtcp2.h>

namespace riduridiz::quic {

inline ngtcp2_tstamp timestamp_now() {
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The steady-clock instant of an ngtcp2 expiry (UINT64_MAX = never).
inline std::chrono::steady_clock::time_point time_point_of(ngtcp2_tstamp ts) {
    if (ts >= static_cast<ngtcp2_tstamp>(INT64_MAX)) return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(static_cast<std::int64_t>(ts)));
}

}  // namespace riduridiz::quic
