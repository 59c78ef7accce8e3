// Where the bridge's log records go. Its standard output carries only its
// own status lines, so the program's records (the relay link's, the audio
// stream's) are written to standard error instead, filtered by SPDLOG_LEVEL
// as in the program. On the way, the sink keeps what the bridge reports
// from them: why the last relay connection ended, and whether the output
// stream failed.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "core/logging.h"

namespace riduridiz::tool {

class BridgeLog : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit BridgeLog(logging::LevelFilter filter);

    // Adds a new sink to the program's loggers and lowers their levels to
    // what the bridge needs to see; records below the filter are kept from
    // standard error.
    static std::shared_ptr<BridgeLog> install();

    // The relay link's message for the end of its last connection attempt
    // ("connect failed: ...", "datagram loop ended: ..."), taken once.
    std::optional<std::string> take_connection_end();
    // The output stream's last error message, taken once.
    std::optional<std::string> take_stream_error();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    logging::LevelFilter filter_;
    std::unique_ptr<spdlog::formatter> stderr_format_;
    std::mutex state_mutex_;
    std::optional<std::string> connection_end_;
    std::optional<std::string> stream_error_;
};

}  // namespace riduridiz::tool
