/*
 * Runs the settings subcommand: run_settings_command picks a handler by the first word and passes
 * it the rest. The handlers check their own arguments and report usage errors through fail with
 * status 2, while status 1 means a failure outside the arguments, such as no settings path or a
 * record that cannot be serialised. Results go to stdout through print_bytes, so that the written
 * record comes out byte for byte.
 */
#include "settings_command.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_path.h"
#include "settings/settings_writer.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace riduridiz::tool {

namespace {

constexpr const char* USAGE =
    "usage: riduridiz-tool settings path | parse FILE | write [--device NAME|--no-device] [--mask N] "
    "[--code TEXT] [--gain-bits HEX]";

int fail(const std::string& message) {
    std::cerr << "riduridiz-tool settings: " << message << "\n";
    return 2;
}

// Writes the bytes as they are: no line-ending translation on Windows.
void print_bytes(std::string_view bytes) {
    // Text already buffered must leave before the mode changes, or it would be written under the
    // new mode. Binary mode then stays on for the rest of the process.
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// The whole text must be the number: for "12x" from_chars stops at the x, ptr differs from end,
// and the result is false. Blanks, a plus sign and a 0x prefix are refused too, and a value too
// large for T comes back as an error in ec.
template <typename T>
bool parse_whole(std::string_view text, T& out, int base) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc() && ptr == end && !text.empty();
}

std::string path_bytes(const std::filesystem::path& path) {
    const auto utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

int run_path(std::span<const std::string_view> args) {
    if (!args.empty()) return fail("path takes no arguments");
    const auto path = settings::settings_file_path();
    if (!path) {
        std::cerr << "riduridiz-tool settings: no per-user configuration folder\n";
        return 1;
    }
    print_bytes(path_bytes(*path) + "\n");
    return 0;
}

int run_parse(std::span<const std::string_view> args) {
    if (args.size() != 1) return fail("parse takes one FILE");
    const auto loaded = settings::read_settings_file(std::filesystem::u8path(args[0]));
    if (!loaded) {
        print_bytes("defaults\n");
        return 0;
    }
    char bits[9];
    // The gain is printed as its raw bits, so no rounding hides a difference: 1.0 gives 3f800000.
    // Eight digits and the terminator fill the nine bytes.
    std::snprintf(bits, sizeof bits, "%08x", std::bit_cast<std::uint32_t>(loaded->gain));
    std::string line = "ok device_name=";
    line += loaded->device_name ? settings::json_string(*loaded->device_name) : "null";
    line += " channel_mask=" + std::to_string(loaded->channel_mask);
    line += " zentrel_code=" + settings::json_string(loaded->zentrel_code);
    line += " gain_bits=";
    line += bits;
    print_bytes(line + "\n");
    return 0;
}

int run_write(std::span<const std::string_view> args) {
    // Options are applied in order over a default record, so the last one wins: "--device A
    // --no-device" ends with no name.
    settings::Settings record;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--no-device") {
            record.device_name.reset();
            continue;
        }
        // Checked before the value, so that an unknown last word is reported as unknown and not as
        // lacking a value. It also leaves --gain-bits as the one case for the final else below.
        if (arg != "--device" && arg != "--mask" && arg != "--code" && arg != "--gain-bits")
            return fail("unknown argument '" + std::string(arg) + "'; " + USAGE);
        if (i + 1 >= args.size()) return fail("option " + std::string(arg) + " needs a value");
        // The next word is taken whatever it looks like, so "--device --mask" sets the name
        // "--mask".
        const std::string_view value = args[++i];
        if (arg == "--device") {
            record.device_name = std::string(value);
        } else if (arg == "--code") {
            record.zentrel_code = std::string(value);
        } else if (arg == "--mask") {
            if (!parse_whole(value, record.channel_mask, 10))
                return fail("--mask must be a whole number from 0 to 18446744073709551615, not '" +
                            std::string(value) + "'");
        } else {
            std::uint32_t bits = 0;
            // The length is tested apart from the value, because nine digits such as 000000001
            // would still fit in 32 bits.
            if (value.size() > 8 || !parse_whole(value, bits, 16))
                return fail("--gain-bits must be up to 8 hexadecimal digits, not '" + std::string(value) + "'");
            record.gain = std::bit_cast<float>(bits);
        }
    }
    const auto text = settings::serialize_settings(record);
    if (!text) {
        std::cerr << "riduridiz-tool settings: settings serialize failed: " << text.error().message << "\n";
        return 1;
    }
    print_bytes(*text);
    return 0;
}

}  // namespace

int run_settings_command(std::span<const std::string_view> args) {
    if (args.empty()) return fail(USAGE);
    const std::string_view sub = args[0];
    const auto rest = args.subspan(1);
    if (sub == "path") return run_path(rest);
    if (sub == "parse") return run_parse(rest);
    if (sub == "write") return run_write(rest);
    return fail("unknown command '" + std::string(sub) + "'; " + USAGE);
}

}  // namespace riduridiz::tool
