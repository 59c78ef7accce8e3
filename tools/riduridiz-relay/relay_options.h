// The local test relay's settings and their command-line form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "network_impairment.h"
#include "timecode/timecode.h"

namespace riduridiz::relay_server {

enum class RecordForm { Array, Map };

struct RelayOptions {
    std::string address = "127.0.0.1";  // loopback unless told otherwise
    unsigned short port = 4433;          // 0: the system picks one
    std::string cert_file;
    std::string key_file;
    double fps = 25.0;                 // the timecode's frame rate
    double rate = 0.0;                 // envelopes per second; 0 = one per frame
    bool step_per_datagram = false;    // each envelope one frame on, whatever the rate
    std::optional<Timecode> start;     // nothing: follow the wall clock (UTC), each envelope
                                       // sent at the frame boundary (or --rate grid instant)
                                       // of the time of day whose label it carries
    RecordForm form = RecordForm::Array;
    bool send_timecode = true;
    double close_after_s = -1;         // close every connection after this long
    std::string close_reason = "bye";
    double silent_after_s = -1;        // then drop everything, send nothing
    unsigned idle_timeout_ms = 30'000; // announced transport idle timeout
    bool junk = false;                 // send junk, empty and big datagrams once
    bool refuse_datagrams = false;     // announce max_datagram_frame_size 0: the
                                       // client cannot send (no probes), the relay still does
    std::string alpn = "orvane-quic-viewer/1.0";
    double exit_after_s = -1;          // the program stops after this long
    std::string send_times_file;       // at exit, "N MICROS" per timecode envelope:
                                       // the monotonic clock right before its packet went out
    ImpairmentSettings impairment;     // the network between relay and program, its clock
};

// Parses "riduridiz-relay" arguments; on failure returns nothing and sets
// error_out to a one-line message.
std::optional<RelayOptions> parse_relay_options(std::span<const std::string_view> args, std::string& error_out);

inline constexpr const char* RELAY_USAGE =
    "usage: riduridiz-relay --cert PEM --key PEM [--address A] [--port P] [--fps F] [--rate N]\n"
    "         [--step-per-datagram] [--start HH:MM:SS:FF | --wall-clock] [--form array|map] [--no-timecode]\n"
    "         [--close-after S] [--close-reason TEXT] [--silent-after S] [--idle-timeout-ms MS]\n"
    "         [--junk] [--refuse-datagrams] [--alpn PROTO] [--exit-after S] [--send-times FILE]\n"
    "         [--delay MS] [--jitter lognormal:MEDIAN_MS:SIGMA | pareto:SCALE_MS:ALPHA] [--loss P]\n"
    "         [--loss-burst N] [--spikes SHARE:MIN_MS:MAX_MS] [--reorder SHARE] [--delay-step AT:+-MS[:FOR]]\n"
    "         [--clock-ppm PPM] [--cue AT:+-Nf|+-Nms] [--seed N]\n"
    "  --wall-clock (the default without --start): the UTC time of day as timecode; each envelope\n"
    "    is sent when the relay's clock (system_clock) begins its frame and carries that frame's\n"
    "    label, so its arrival marks the frame's start; --rate N sends N a second on a grid from\n"
    "    UTC midnight (frame boundaries when N is the frame rate); a wake-up more than a send\n"
    "    period late skips the instants that passed\n"
    "  --start: frames from that timecode, sent --rate (default --fps) times a second from the\n"
    "    connection's start\n"
    "  The network, emulated in the relay for timecode envelopes only (the handshake, probe replies\n"
    "  and everything else go out at once); each envelope leaves at its own time, so later ones\n"
    "  overtake a delayed one; the same --seed gives the same fate to the same envelope:\n"
    "  --delay MS: base one-way delay of every envelope\n"
    "  --jitter: a further delay per envelope, log-normal (MEDIAN_MS, shape SIGMA) or Pareto from 0\n"
    "    (SCALE_MS * (U^(-1/ALPHA) - 1)): heavy-tailed; every extra delay is capped at 10 s\n"
    "  --loss P: the share of envelopes lost (0 <= P < 1), each on its own unless --loss-burst N:\n"
    "    losses then come in runs N long on average (two-state model; N >= 1)\n"
    "  --spikes SHARE:MIN_MS:MAX_MS: that share of envelopes delayed a further uniform MIN..MAX ms\n"
    "  --reorder SHARE: that share held back until the next envelope has left (1 ms after it)\n"
    "  --delay-step AT:+-MS[:FOR]: AT s after the connection started the base delay changes by MS,\n"
    "    back after FOR s (a route change)\n"
    "  --clock-ppm PPM: the relay's clock (the time of day, or the time since --start) runs PPM\n"
    "    off from the connection's start; the envelopes go out as that clock begins their frames\n"
    "  --cue AT:+-Nf or AT:+-Nms: AT s after the connection started the relay's clock jumps by N\n"
    "    frames or ms; every later label carries the new offset\n"
    "  --seed N: the draws of the network (default 1)\n";

}  // namespace riduridiz::relay_server
