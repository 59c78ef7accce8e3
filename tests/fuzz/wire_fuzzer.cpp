// libFuzzer entry point over the wire decoders.
#include <cstddef>
#include <cstdint>

#include "wire_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    riduridiz::fuzz::check_wire_input({data, size});
    return 0;
}
