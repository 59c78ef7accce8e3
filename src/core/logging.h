// Process-wide logging: one line per record on standard output with a UTC
// timestamp, the level, the target (logger name) and the message.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace riduridiz::logging {

inline constexpr std::string_view TARGET_MAIN = "OrvaneRiduridiz";
inline constexpr std::string_view TARGET_QUIC = "OrvaneRiduridiz::quic";
inline constexpr std::string_view TARGET_SETTINGS = "OrvaneRiduridiz::settings";

// Environment variable holding the level filter, in spdlog's directive
// syntax: "warn" or "info,OrvaneRiduridiz::quic=debug".
inline constexpr const char* FILTER_VARIABLE = "SPDLOG_LEVEL";
inline constexpr const char* INSTALL_FAILURE = "Unable to install global subscriber";

struct LevelFilter {
    spdlog::level::level_enum default_level = spdlog::level::info;
    std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

    spdlog::level::level_enum level_for(std::string_view target) const;
};

// Nothing when the directive does not parse (an unknown level name, an
// empty target, ...); an empty directive is the default filter.
std::optional<LevelFilter> parse_level_filter(std::string_view directive);
// The filter from FILTER_VARIABLE, "info" when unset or unparsable.
LevelFilter level_filter_from_environment();

// Installs the standard-output sink and the filter for every target.
// Returns false when it cannot; the caller treats that as fatal.
bool install();
// The same lines on standard error instead, never coloured: for a process
// whose standard output carries lines of its own (the tool's bridge).
bool install_on_standard_error();

// The program's loggers. Usable before install() (records go nowhere but
// to sinks added with add_sink), and from any thread.
spdlog::logger& main_logger();
spdlog::logger& quic_logger();
spdlog::logger& settings_logger();
// Any target: the three above, or one made on first use (for records that
// libraries emit), filtered like the rest.
std::shared_ptr<spdlog::logger> logger_for(std::string_view target);

// Writes out whatever the sinks still hold (every record is flushed as it
// is written; this is for the end of the process).
void flush();

// Adds or removes a sink that receives every record of every target
// (tests capture records this way).
void add_sink(const spdlog::sink_ptr& sink);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace riduridiz::logging
