/*
 * Turns the relay's command line into a RelayOptions, or into a one-line error.
 * parse_relay_options walks the arguments once, left to right, so a repeated option overrides its
 * earlier value, and what involves several options is checked after the loop. The helpers before
 * it parse the value formats: plain numbers with ranges, and colon-separated groups that fill
 * ImpairmentSettings. They signal failure by returning false and may have written part of their
 * output by then; the half-filled options are dropped, since a failed parse returns nothing.
 */
#include "relay_options.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "timecode/timecode_text.h"

namespace riduridiz::relay_server {

namespace {

// stod stops at the first character it cannot use, so comparing `used` with the length refuses
// "12x". It throws on empty, non-numeric and out-of-range text, and accepts "inf" and "nan", which
// isfinite then refuses.
bool parse_double(std::string_view text, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(std::string(text), &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// from_chars takes no sign and no leading blanks, and reports overflow through ec. The end check
// refuses trailing text such as "80x".
bool parse_unsigned(std::string_view text, unsigned long max, unsigned long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out <= max;
}

// A number in [min, max].
bool parse_in(std::string_view text, double min, double max, double& out) {
    return parse_double(text, out) && out >= min && out <= max;
}

// "A:B:C" -> {"A", "B", "C"}.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t colon = text.find(':', from);
        // For the last part colon is npos, and substr clamps the huge length to the end of the
        // text. Empty text gives one empty part and "5:" gives "5" and "", so the callers' checks
        // on the number of parts count empty fields too. The parts are views into `text`.
        parts.push_back(text.substr(from, colon - from));
        if (colon == std::string_view::npos) return parts;
        from = colon + 1;
    }
}

// A signed amount with its sign written out: "+6", "-30".
bool parse_signed(std::string_view text, double& out) {
    return !text.empty() && (text[0] == '+' || text[0] == '-') && parse_double(text, out);
}

constexpr double MAX_MS = 60'000;  // delays above a minute are no network's

bool parse_jitter(std::string_view text, ImpairmentSettings& s) {
    const auto parts = split(text);
    if (parts.size() != 3) return false;
    if (parts[0] == "lognormal") s.jitter = ImpairmentSettings::Jitter::LogNormal;
    else if (parts[0] == "pareto") s.jitter = ImpairmentSettings::Jitter::Pareto;
    else return false;
    // parse_in includes its lower bound, so zero is excluded separately for both numbers.
    return parse_in(parts[1], 0, MAX_MS, s.jitter_ms) && s.jitter_ms > 0 &&
           parse_in(parts[2], 0, 100, s.jitter_shape) && s.jitter_shape > 0;
}

bool parse_spikes(std::string_view text, ImpairmentSettings& s) {
    const auto parts = split(text);
    // The order matters: the minimum just parsed is the lower bound of the maximum. "0.01:50:200"
    // passes, "0.01:200:50" fails because 50 is below 200.
    return parts.size() == 3 && parse_in(parts[0], 0, 1, s.spike_share) &&
           parse_in(parts[1], 0, MAX_MS, s.spike_min_ms) && parse_in(parts[2], s.spike_min_ms, MAX_MS, s.spike_max_ms);
}

bool parse_delay_step(std::string_view text, ImpairmentSettings& s) {
    const auto parts = split(text);
    ImpairmentSettings::Step step;
    // The sign is mandatory, so "10:+30" passes and "10:30" does not. parse_signed has no range,
    // hence the separate limit on the size of the change in either direction.
    if (parts.size() < 2 || parts.size() > 3 || !parse_in(parts[0], 0, 1e6, step.at_s) ||
        !parse_signed(parts[1], step.delta_ms) || std::abs(step.delta_ms) > MAX_MS)
        return false;
    // Without a third part for_s keeps the default that Step gives it.
    if (parts.size() == 3 && !parse_in(parts[2], 0, 1e6, step.for_s)) return false;
    s.delay_step = step;
    return true;
}

// "5:-30f" becomes at_s 5, frames true and shift -30: the unit is cut off first, then the sign,
// and the rest must be a whole number.
bool parse_cue(std::string_view text, ImpairmentSettings& s) {
    const auto parts = split(text);
    ImpairmentSettings::Cue cue;
    if (parts.size() != 2 || !parse_in(parts[0], 0, 1e6, cue.at_s)) return false;
    std::string_view shift = parts[1];
    if (shift.ends_with("ms")) shift.remove_suffix(2);
    else if (shift.ends_with('f')) shift.remove_suffix(1), cue.frames = true;
    else return false;
    // An amount that was only a unit, as in "5:f", is empty by now, so this test must come before
    // shift[0] is read.
    if (shift.empty() || (shift[0] != '+' && shift[0] != '-')) return false;
    const bool negative = shift[0] == '-';
    // parse_unsigned accepts no sign, so it goes here; a second one, as in "+-5f", is refused
    // there.
    shift.remove_prefix(1);
    unsigned long amount = 0;
    if (!parse_unsigned(shift, 86'400'000, amount)) return false;  // a day's ms at most
    // Converted to a signed type before negating, since negating the unsigned amount would wrap
    // around.
    cue.shift = negative ? -static_cast<std::int64_t>(amount) : static_cast<std::int64_t>(amount);
    s.cue = cue;
    return true;
}

}  // namespace

std::optional<RelayOptions> parse_relay_options(std::span<const std::string_view> args, std::string& error_out) {
    RelayOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Takes the next argument as the value, whatever it looks like, and advances the loop's
        // own index so that the loop does not read it as an option.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= args.size()) {
                error_out = std::string(arg) + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Returns nullopt so that a branch can set the message and leave in one statement.
        auto bad = [&](std::string_view v) {
            error_out = "invalid value for " + std::string(arg) + ": " + std::string(v);
            return std::nullopt;
        };
        std::string_view v;
        unsigned long n = 0;
        // Options without a value must stay ahead of the value(v) test in this chain; below it
        // they would swallow the argument that follows. The branches after that test can rely on v
        // being filled.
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
            // An explicit 0 is refused; one envelope per frame is had by leaving the option out.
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
            // Zero is valid and closes as soon as the connection is established; negative is
            // refused because it is the default that means "off".
            if (!parse_double(v, options.close_after_s) || options.close_after_s < 0) return bad(v);
        } else if (arg == "--close-reason") options.close_reason = std::string(v);
        else if (arg == "--silent-after") {
            if (!parse_double(v, options.silent_after_s) || options.silent_after_s < 0) return bad(v);
        } else if (arg == "--idle-timeout-ms") {
            // Zero is refused because in QUIC an idle timeout of 0 means none at all.
            if (!parse_unsigned(v, 3'600'000, n) || n == 0) return bad(v);
            options.idle_timeout_ms = static_cast<unsigned>(n);
        } else if (arg == "--alpn") options.alpn = std::string(v);
        else if (arg == "--exit-after") {
            if (!parse_double(v, options.exit_after_s) || options.exit_after_s < 0) return bad(v);
        } else if (arg == "--send-times") options.send_times_file = std::string(v);
        else if (arg == "--delay") {
            if (!parse_in(v, 0, MAX_MS, options.impairment.delay_ms)) return bad(v);
        } else if (arg == "--jitter") {
            if (!parse_jitter(v, options.impairment)) return bad(v);
        } else if (arg == "--loss") {
            // A loss of exactly 1 is excluded; the burst check after the loop divides by 1 - loss.
            if (!parse_in(v, 0, 1, options.impairment.loss) || options.impairment.loss >= 1) return bad(v);
        } else if (arg == "--loss-burst") {
            if (!parse_in(v, 1, 1e6, options.impairment.loss_burst)) return bad(v);
        } else if (arg == "--spikes") {
            if (!parse_spikes(v, options.impairment)) return bad(v);
        } else if (arg == "--reorder") {
            if (!parse_in(v, 0, 1, options.impairment.reorder_share)) return bad(v);
        } else if (arg == "--delay-step") {
            if (!parse_delay_step(v, options.impairment)) return bad(v);
        } else if (arg == "--clock-ppm") {
            if (!parse_in(v, -10'000, 10'000, options.impairment.clock_ppm)) return bad(v);
        } else if (arg == "--cue") {
            if (!parse_cue(v, options.impairment)) return bad(v);
        } else if (arg == "--seed") {
            if (!parse_unsigned(v, ~0UL, n)) return bad(v);
            options.impairment.seed = n;
        } else {
            error_out = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    // Checked only now because the options may come in any order.
    if (options.cert_file.empty() || options.key_file.empty()) {
        error_out = "--cert and --key are required";
        return std::nullopt;
    }
    // Runs of losses this short cannot make up that share.
    const ImpairmentSettings& s = options.impairment;
    // With losses in runs of N on average, a loss share P needs runs of delivered envelopes
    // averaging N * (1 - P) / P, and such a run cannot be shorter than one envelope. For --loss
    // 0.8, --loss-burst 3 would need runs of 0.75 and is refused (0.8 / 0.2 = 4 > 3), while 5
    // gives 1.25 and passes. A loss_burst of 0 skips the check.
    if (s.loss_burst > 0 && s.loss / (1 - s.loss) > s.loss_burst) {
        error_out = fmt::format("--loss-burst {} is too short for --loss {}", s.loss_burst, s.loss);
        return std::nullopt;
    }
    return options;
}

}  // namespace riduridiz::relay_server
