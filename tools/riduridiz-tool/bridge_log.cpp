/*
 * Turns the program's log records into two texts that the bridge can poll. install() attaches one
 * sink and sets the loggers' levels; from then on a record passes through sink_it_, which first
 * matches its text against known prefixes and stores it, and then decides whether to print it. The
 * take methods hand a stored text over and clear it. state_mutex_ guards both texts, because
 * logging and polling may happen on different threads.
 */
#include "bridge_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include <spdlog/pattern_formatter.h>

namespace riduridiz::tool {

namespace {

// The relay link's messages that end one connection attempt; some are at
// DEBUG level in the program, which is why the relay target is lowered.
constexpr std::array<std::string_view, 7> CONNECTION_END_PREFIXES = {
    "DNS failed: ",          "no address for ",  "endpoint create failed: ", "client configuration failed: ",
    "connect setup failed: ", "connect failed: ", "datagram loop ended: ",
};
constexpr std::string_view STREAM_ERROR_PREFIX = "audio stream error: ";

}  // namespace

// The pattern writes a Z after the time, so the formatter must be given UTC; spdlog would
// otherwise use local time.
BridgeLog::BridgeLog(logging::LevelFilter filter)
    : filter_(std::move(filter)),
      stderr_format_(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v",
                                                                 spdlog::pattern_time_type::utc)) {}

std::shared_ptr<BridgeLog> BridgeLog::install() {
    auto sink = std::make_shared<BridgeLog>(logging::level_filter_from_environment());
    logging::add_sink(sink);
    const auto filter = logging::level_filter_from_environment();
    // The lower of two spdlog levels is the more verbose one. If the filter says warn here,
    // min(warn, debug) is debug, so the records still reach the sink and filter_ keeps them off
    // standard error.
    logging::quic_logger().set_level(std::min(filter.level_for(logging::TARGET_QUIC), spdlog::level::debug));
    logging::main_logger().set_level(std::min(filter.level_for(logging::TARGET_MAIN), spdlog::level::err));
    logging::settings_logger().set_level(filter.level_for(logging::TARGET_SETTINGS));
    return sink;
}

std::optional<std::string> BridgeLog::take_connection_end() {
    std::lock_guard lock(state_mutex_);
    return std::exchange(connection_end_, std::nullopt);
}

std::optional<std::string> BridgeLog::take_stream_error() {
    std::lock_guard lock(state_mutex_);
    return std::exchange(stream_error_, std::nullopt);
}

void BridgeLog::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (target == logging::TARGET_QUIC) {
        for (const auto prefix : CONNECTION_END_PREFIXES)
            if (text.starts_with(prefix)) {
                std::lock_guard lock(state_mutex_);
                connection_end_ = std::string(text);
                break;
            }
    } else if (target == logging::TARGET_MAIN && text.starts_with(STREAM_ERROR_PREFIX)) {
        std::lock_guard lock(state_mutex_);
        stream_error_ = std::string(text.substr(STREAM_ERROR_PREFIX.size()));
    }
    // Tested after the matching above, so a record too low to be printed still counts as an end or
    // error.
    if (msg.level < filter_.level_for(target)) return;
    spdlog::memory_buf_t line;
    stderr_format_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void BridgeLog::flush_() { std::fflush(stderr); }

}  // namespace riduridiz::tool
