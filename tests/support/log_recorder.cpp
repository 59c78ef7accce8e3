/*
 * Captures log records as formatted strings in a spdlog sink that is registered with the logging
 * module for the recorder's lifetime. The queries work on a copy taken by lines(), so they hold no
 * lock while they compare.
 */
#include "log_recorder.h"

#include "eventually.h"

#include <mutex>
#include <thread>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "core/logging.h"

namespace riduridiz::test {

struct LogRecorder::Sink final : spdlog::sinks::base_sink<std::mutex> {
    explicit Sink(const std::string& pattern)
        : format(pattern, spdlog::pattern_time_type::utc, /*eol=*/"") {}

    spdlog::pattern_formatter format;
    // base_sink's own mutex covers sink_it_() but not lines(), which reads from the test's thread,
    // hence a second mutex for the records.
    mutable std::mutex records_mutex;
    std::vector<std::string> records;

    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        format.format(msg, line);
        std::lock_guard lock(records_mutex);
        records.emplace_back(line.data(), line.size());
    }
    void flush_() override {}
};

LogRecorder::LogRecorder(const std::string& pattern) : sink_(std::make_shared<Sink>(pattern)) {
    logging::add_sink(sink_);
}

LogRecorder::~LogRecorder() { logging::remove_sink(sink_); }

std::vector<std::string> LogRecorder::lines() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
}

bool LogRecorder::contains(const std::string& line) const {
    for (const auto& l : lines())
        if (l == line) return true;
    return false;
}

std::vector<std::string> LogRecorder::starting_with(const std::string& prefix) const {
    std::vector<std::string> out;
    // rfind from position 0 can match at the start and nowhere else, so long lines aren't searched
    // through.
    for (const auto& l : lines())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// A line logged before the call counts too, since each check looks through everything recorded.
bool LogRecorder::wait_for(const std::string& line, std::chrono::milliseconds timeout) const {
    return eventually([&] { return contains(line); }, timeout);
}

}  // namespace riduridiz::test
