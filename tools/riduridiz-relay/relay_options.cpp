#include "relay_options.h"

#include <charconv>
#include <cmath>
#include <string>

#include "timecode/timecode_text.h"

namespace riduridiz::relay_server {

namespace {

bool parse_double(std::string_view text, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(std::string(text), &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

bool parse_unsigned(std::string_view text, unsigned long max, unsigned long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out <= max;
}

}  // namespace

std::optional<RelayOptions> parse_relay_options(std::span<const std::string_view> args, std::string& error_out) {
    RelayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto value = [&](std::string_view& out) {
            if (i + 1 >= args.size()) {
                error_out = std::string(arg) + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto bad = [&](std::string_view v) {
            error_out = "invalid value for " + std::string(arg) + ": " + std::string(v);
            return std::nullopt;
        };
        std::string_view v;
        unsigned long n = 0;
        if (arg == "--junk") options.junk = true;
        else if (arg == "--refuse-datagrams") options.refuse_datagrams = true;
        else if (arg == "--no-timecode") options.send_timecode = false;
        else if (arg == "--step-per-datagram") options.step_per_datagram = true;
        else if (arg == "--wall-clock") options.start.reset();
        else if (!value(v)) return std::nullopt;
        else if (arg == "--address") options.address = std::string(v);
        else if (arg == "--port") {
            if (!parse_unsigned(v, 65535, n)) return bad(v);
            options.port = static_cast<unsigned short>(n);
        } else if (arg == "--cert") options.cert_file = std::string(v);
        else if (arg == "--key") options.key_file = std::string(v);
        else if (arg == "--fps") {
            if (!parse_double(v, options.fps) || options.fps <= 0 || options.fps > 255) return bad(v);
        } else if (arg == "--rate") {
            if (!parse_double(v, options.rate) || options.rate <= 0 || options.rate > 100'000) return bad(v);
        } else if (arg == "--start") {
            auto tc = parse_timecode(std::string(v));
            if (!tc) return bad(v);
            options.start = *tc;
        } else if (arg == "--form") {
            if (v == "array") options.form = RecordForm::Array;
            else if (v == "map") options.form = RecordForm::Map;
            else return bad(v);
        } else if (arg == "--close-after") {
            if (!parse_double(v, options.close_after_s) || options.close_after_s < 0) return bad(v);
        } else if (arg == "--close-reason") options.close_reason = std::string(v);
        else if (arg == "--silent-after") {
            if (!parse_double(v, options.silent_after_s) || options.silent_after_s < 0) return bad(v);
        } else if (arg == "--idle-timeout-ms") {
            if (!parse_unsigned(v, 3'600'000, n) || n == 0) return bad(v);
            options.idle_timeout_ms = static_cast<unsigned>(n);
        } else if (arg == "--alpn") options.alpn = std::string(v);
        else if (arg == "--exit-after") {
            if (!parse_double(v, options.exit_after_s) || options.exit_after_s < 0) return bad(v);
        } else if (arg == "--send-times") options.send_times_file = std::string(v);
        else {
            error_out = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    if (options.cert_file.empty() || options.key_file.empty()) {
        error_out = "--cert and --key are required";
        return std::nullopt;
    }
    return options;
}

}  // namespace riduridiz::relay_server
