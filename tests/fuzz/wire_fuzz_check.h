// The checks both wire fuzzers run on one input: every decoder on the raw
// bytes and along the datagram road, with invariants that abort on failure
// (so libFuzzer and the plain replay driver both report them as crashes).
#pragma once

#include <cstdint>
#include <span>

namespace riduridiz::fuzz {

void check_wire_input(std::span<const std::uint8_t> data);

}  // namespace riduridiz::fuzz
