// The test relay's command line: the network and clock options.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "relay_options.h"

namespace riduridiz::relay_server {
namespace {

using Jitter = ImpairmentSettings::Jitter;

// Puts the certificate and key options in front, as the relay asks for both, so that a case lists
// just what it tests. The list is taken by value: the insertion leaves the caller's case as it
// was.
std::optional<RelayOptions> parse(std::vector<std::string_view> args, std::string& error) {
    args.insert(args.begin(), {"--cert", "c.pem", "--key", "k.pem"});
    return parse_relay_options(args, error);
}

// Each case pairs arguments with a predicate on the parsed impairment. Where the predicate also
// calls moves_datagrams() or moves_clock(), it pins down which side of the relay the option
// touches: a delay moves datagrams but not the clock, a cue given in ms leaves datagrams alone.
TEST(RelayOptions, NetworkOptionsSetTheImpairment) {
    struct Case {
        std::vector<std::string_view> args;
        std::function<bool(const ImpairmentSettings&)> holds;
    };
    // Parts left out have set values: --loss alone leaves loss_burst at 0, and a --delay-step
    // without its third part has a negative for_s. So "10:+6:30" reads as at_s 10, delta_ms 6,
    // for_s 30, while "2.5:-10" has no length. The suffix of a cue picks its unit: f sets frames,
    // ms clears it. The seed is the largest 64-bit unsigned value, which a detour through a double
    // would round.
    const Case cases[] = {
        {{}, [](const auto& s) { return !s.moves_datagrams() && !s.moves_clock() && s.seed == 1; }},
        {{"--delay", "20"}, [](const auto& s) { return s.delay_ms == 20 && s.moves_datagrams() && !s.moves_clock(); }},
        {{"--jitter", "lognormal:3:0.8"},
         [](const auto& s) { return s.jitter == Jitter::LogNormal && s.jitter_ms == 3 && s.jitter_shape == 0.8; }},
        {{"--jitter", "pareto:2.5:1.5"},
         [](const auto& s) { return s.jitter == Jitter::Pareto && s.jitter_ms == 2.5 && s.jitter_shape == 1.5; }},
        {{"--loss", "0.03", "--loss-burst", "4"}, [](const auto& s) { return s.loss == 0.03 && s.loss_burst == 4; }},
        {{"--loss", "0.01"}, [](const auto& s) { return s.loss == 0.01 && s.loss_burst == 0; }},
        {{"--spikes", "0.01:100:300"},
         [](const auto& s) { return s.spike_share == 0.01 && s.spike_min_ms == 100 && s.spike_max_ms == 300; }},
        {{"--reorder", "0.02"}, [](const auto& s) { return s.reorder_share == 0.02; }},
        {{"--delay-step", "10:+6:30"},
         [](const auto& s) {
             // The optional is tested first, so an option that was not stored makes the predicate
             // false instead of reading an empty optional.
             return s.delay_step && s.delay_step->at_s == 10 && s.delay_step->delta_ms == 6 &&
                    s.delay_step->for_s == 30 && s.moves_datagrams();
         }},
        {{"--delay-step", "2.5:-10"},
         [](const auto& s) { return s.delay_step && s.delay_step->delta_ms == -10 && s.delay_step->for_s < 0; }},
        {{"--clock-ppm", "-150"}, [](const auto& s) { return s.clock_ppm == -150 && s.moves_clock(); }},
        {{"--cue", "5:+10f"},
         [](const auto& s) { return s.cue && s.cue->at_s == 5 && s.cue->shift == 10 && s.cue->frames; }},
        {{"--cue", "0.5:-200ms"},
         [](const auto& s) { return s.cue && s.cue->shift == -200 && !s.cue->frames && !s.moves_datagrams(); }},
        {{"--seed", "18446744073709551615"}, [](const auto& s) { return s.seed == 18446744073709551615ULL; }},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parse(c.args, error);
        // The label is built from the first and the last argument, so the case with a loss and a
        // burst shows as "--loss 4". The default case has no arguments and needs its own text,
        // since c.args[0] would be out of range.
        SCOPED_TRACE(c.args.empty() ? "defaults" : std::string(c.args[0]) + " " + std::string(c.args.back()));
        // This must stop the test on failure, as the next check reads through options.
        ASSERT_TRUE(options.has_value()) << error;
        EXPECT_TRUE(c.holds(options->impairment));
    }
}

TEST(RelayOptions, BadNetworkOptionsGiveOneLine) {
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    };
    // The limits show next to the accepted values above: a loss of 1 is refused, a spike range
    // must not run backwards (300:100), and a delay step or cue needs an explicit sign, so 10:6
    // fails where 10:+6 parses. The loss and burst pair is refused as a combination, which is why
    // its message names both options.
    const Case cases[] = {
        {{"--delay"}, "--delay needs a value"},
        {{"--delay", "-1"}, "invalid value for --delay: -1"},
        {{"--delay", "20ms"}, "invalid value for --delay: 20ms"},
        {{"--jitter", "normal:3:1"}, "invalid value for --jitter: normal:3:1"},
        {{"--jitter", "lognormal:3"}, "invalid value for --jitter: lognormal:3"},
        {{"--jitter", "pareto:0:1.5"}, "invalid value for --jitter: pareto:0:1.5"},
        {{"--jitter", "pareto:2:0"}, "invalid value for --jitter: pareto:2:0"},
        {{"--loss", "1"}, "invalid value for --loss: 1"},
        {{"--loss", "1%"}, "invalid value for --loss: 1%"},
        {{"--loss-burst", "0.5"}, "invalid value for --loss-burst: 0.5"},
        {{"--loss", "0.8", "--loss-burst", "2"}, "--loss-burst 2 is too short for --loss 0.8"},
        {{"--spikes", "0.01:300:100"}, "invalid value for --spikes: 0.01:300:100"},
        {{"--spikes", "2:100:300"}, "invalid value for --spikes: 2:100:300"},
        {{"--reorder", "-0.1"}, "invalid value for --reorder: -0.1"},
        {{"--delay-step", "10:6"}, "invalid value for --delay-step: 10:6"},
        {{"--delay-step", "10:+6:-1"}, "invalid value for --delay-step: 10:+6:-1"},
        {{"--delay-step", "10:+6:30:1"}, "invalid value for --delay-step: 10:+6:30:1"},
        {{"--clock-ppm", "20000"}, "invalid value for --clock-ppm: 20000"},
        {{"--cue", "5:10f"}, "invalid value for --cue: 5:10f"},
        {{"--cue", "5:+10s"}, "invalid value for --cue: 5:+10s"},
        {{"--cue", "5:+1.5f"}, "invalid value for --cue: 5:+1.5f"},
        {{"--cue", "+10f"}, "invalid value for --cue: +10f"},
        {{"--seed", "-1"}, "invalid value for --seed: -1"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error).has_value()) << c.error;
        // The whole text is compared, so a second line or a changed wording fails as well.
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace riduridiz::relay_server
