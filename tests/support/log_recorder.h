// Test-only: every log record of every target while alive, each as one line
// in a spdlog pattern ("%n|%l|%v" gives "target|level|message").
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace riduridiz::test {

class LogRecorder {
public:
    explicit LogRecorder(const std::string& pattern = "%n|%l|%v");
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    // Lines that start with the given prefix.
    std::vector<std::string> starting_with(const std::string& prefix) const;
    // Waits until a line equal to `line` was logged.
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout) const;

    struct Sink;

private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace riduridiz::test
