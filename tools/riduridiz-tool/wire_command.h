// riduridiz-tool wire: decodes captured datagrams, envelopes or payloads
// given as hex and prints one result line per input.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace riduridiz::tool {

enum class WireMode { Datagram, Envelope, Payload };

// args are the words after "wire": MODE [HEX... | --stdin]. The HEX words
// together form one input (so a pasted "01 95 a8 ..." works unquoted); no
// HEX word is an empty input. With --stdin, every line is one input.
// Returns 0 after a run (decode faults and bad hex are result lines), 2 for
// bad arguments.
int run_wire_command(std::span<const std::string_view> args);

// The same over explicit streams.
int run_wire(std::span<const std::string_view> args, std::istream& in, std::ostream& out,
             std::ostream& err);

// Appends the result line of one input (without the newline) to `line`.
void describe_wire_input(WireMode mode, std::span<const std::uint8_t> bytes, std::string& line);

// Parses whitespace-separated hex words, each an even number of hex digits
// (either case). False for anything else.
bool parse_hex(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace riduridiz::tool
