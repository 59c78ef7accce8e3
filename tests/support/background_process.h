// Test-only (POSIX): a program run in the background with its standard
// output and error read as they come, so that a test can wait for a line,
// send a signal and wait for the exit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace riduridiz::test {

class BackgroundProcess {
public:
    // Starts argv[0] (a path) with the given arguments and the test's
    // environment plus `extra_environment` ("NAME=value" entries). Throws
    // std::runtime_error when it cannot be started.
    explicit BackgroundProcess(const std::vector<std::string>& argv,
                               const std::vector<std::string>& extra_environment = {});
    // SIGKILL when it still runs, then the readers are joined.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The complete lines of standard output so far.
    std::vector<std::string> lines() const;
    std::string err() const;
    // Waits until a complete output line from index `from` on satisfies
    // `match`; its index, or nothing at the timeout or when output ended.
    std::optional<std::size_t> wait_for_line(const std::function<bool(const std::string&)>& match,
                                             std::chrono::milliseconds timeout, std::size_t from = 0) const;

    // For reading its /proc entries.
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit status once it exited normally within the timeout; -1 for
    // a death by signal; nothing when it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

private:
    void read_into(int fd, bool is_out);

    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string out_, err_;
    bool out_ended_ = false;
    std::thread out_reader_, err_reader_;
};

}  // namespace riduridiz::test
