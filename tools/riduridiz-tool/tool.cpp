/*
 * Dispatches the command line through one table, which serves both the lookup in run and the list
 * printed by usage. A subcommand left out of the build by its macro is therefore also absent from
 * the list and reported as unknown. The chosen function's result becomes the exit status.
 */
#include "tool.h"

#include <iostream>
#include <string_view>
#include <vector>

#ifdef RIDURIDIZ_TOOL_CONNECT
#include "bridge_command.h"
#include "connect_command.h"
#endif
#include "devices_command.h"
#include "ltc_command.h"
#ifdef RIDURIDIZ_TOOL_SCREENSHOT
#include "screenshot_command.h"
#endif
#include "play_command.h"
#include "settings_command.h"
#include "wire_command.h"

namespace riduridiz::tool {

namespace {

struct Subcommand {
    std::string_view name;
    // Gets the words after the subcommand's name, without the name itself, and returns the exit
    // status.
    int (*run)(std::span<const std::string_view>);
    std::string_view summary;
};

// New subcommands are added to this table.
constexpr Subcommand SUBCOMMANDS[] = {
    {"ltc", run_ltc_command, "write LTC from a start timecode as a 32-bit float WAV"},
    {"settings", run_settings_command, "print the settings file's path, parse a file, or write a record"},
    {"wire", run_wire_command, "decode captured datagrams, envelopes or payloads given as hex"},
#ifdef RIDURIDIZ_TOOL_CONNECT
    {"connect", run_connect_command, "run one relay connection and print status changes and timecode"},
    {"bridge", run_bridge_command, "receive a relay's timecode and play it as LTC until stopped, reconnecting"},
#endif
    {"devices", run_devices_command, "list the audio output devices by display name"},
    {"play", run_play_command, "play LTC from a start timecode on an audio output device"},
#ifdef RIDURIDIZ_TOOL_SCREENSHOT
    {"screenshot", run_screenshot_command, "render the main window offscreen with given values to a PNG"},
#endif
};

int usage() {
    std::cerr << "usage: riduridiz-tool SUBCOMMAND [ARGS...]\n";
    for (const auto& sub : SUBCOMMANDS) std::cerr << "  " << sub.name << "  " << sub.summary << "\n";
    return 2;
}

}  // namespace

int run(int argc, char** argv) {
    // Without this check argv + 2 below would lie past argv + argc.
    if (argc < 2) return usage();
    const std::string_view name = argv[1];
    // The views point into argv and copy no text. With argc 2 both ends are equal and the list is
    // empty, which the subcommands must accept.
    std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const auto& sub : SUBCOMMANDS)
        if (sub.name == name) return sub.run(args);
    std::cerr << "riduridiz-tool: unknown subcommand '" << name << "'\n";
    return usage();
}

}  // namespace riduridiz::tool
