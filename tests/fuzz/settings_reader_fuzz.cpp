// Fuzz target for the settings reader: any bytes, never a crash; whatever
// is accepted is written back to a text that loads to the same record.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "settings reader fuzz: %s for input of %zu bytes: %.*s\n", what, input.size(),
                 static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace riduridiz;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = settings::parse_settings(input);
    if (!first) return 0;

    const auto written = settings::serialize_settings(*first);
    if (!written) fail("an accepted record could not be written", input);
    const auto second = settings::parse_settings(*written);
    if (!second) fail("the written form of an accepted record was rejected", input);

    // A gain that overflows single precision is written as null, which
    // loads as the default gain.
    settings::Settings expected = *first;
    if (!std::isfinite(expected.gain)) expected.gain = 1.0f;
    if (second->device_name != expected.device_name || second->channel_mask != expected.channel_mask ||
        second->zentrel_code != expected.zentrel_code ||
        std::bit_cast<std::uint32_t>(second->gain) != std::bit_cast<std::uint32_t>(expected.gain))
        fail("the written form loads to another record", input);
    // And the written form is a fixed point.
    const auto again = settings::serialize_settings(*second);
    if (*again != *written && std::isfinite(first->gain))
        fail("writing the reloaded record gives another text", input);
    return 0;
}
