// Counts heap allocations made by the whole process (global operator new is
// replaced in alloc_counter.cpp). Link it into a benchmark to read counts.
#pragma once

#include <cstdint>

namespace riduridiz::bench {

std::uint64_t allocation_count();

}  // namespace riduridiz::bench
