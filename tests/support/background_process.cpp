/*
 * Runs a child program for a test and collects its output while it runs. The constructor starts
 * the child with both output streams on pipes, and one thread per pipe appends to a buffer under a
 * shared mutex. Waiting for a line looks at that buffer, while waiting for the exit polls the
 * process itself. Once the exit status has been stored, the process id is no longer used.
 */
#include "background_process.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace riduridiz::test {

// Needs at least the program in argv, given as a path, because posix_spawn does not search PATH.
// Throws if a pipe or the child cannot be created, after closing the descriptors opened so far;
// the reader threads start only once the child exists.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& extra_environment) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a child that reads it gets end of file instead of waiting on the
    // test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // The child keeps its pipe ends as descriptors 1 and 2, so the originals are closed there
    // after the duplication.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    for (const auto& entry : extra_environment) {
        // The name is taken with its equals sign, so "A=1" replaces an inherited "A=..." but
        // leaves "AB=..." alone. Entries are expected in the form NAME=value.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
        environment.push_back(entry);
    }
    // These pointers lead into the strings of environment, which must not change from here until
    // the spawn.
    std::vector<char*> env;
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends: while any stays open, the readers would not see
    // end of file when the child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // Each thread takes over its read end and closes it when the stream ends.
    out_reader_ = std::thread([this, fd = out_pipe[0]] { read_into(fd, true); });
    err_reader_ = std::thread([this, fd = err_pipe[0]] { read_into(fd, false); });
}

// Kills and reaps a child that has not been waited for, so no zombie remains. The joins come last,
// because the readers finish only when the write ends of their pipes are closed.
BackgroundProcess::~BackgroundProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
    }
    out_reader_.join();
    err_reader_.join();
}

void BackgroundProcess::read_into(int fd, bool is_out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // An interrupted read is no end of stream; other errors are treated like one.
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        if (n <= 0) {
            if (is_out) out_ended_ = true;
            changed_.notify_all();
            break;
        }
        (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    close(fd);
}

// Returns complete lines only, without their newline. With "a\nb" in the buffer the result is just
// "a", until the newline after "b" arrives.
std::vector<std::string> BackgroundProcess::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (std::size_t end; (end = out_.find('\n', begin)) != std::string::npos; begin = end + 1)
        out.push_back(out_.substr(begin, end - begin));
    return out;
}

std::string BackgroundProcess::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

// Returns the index of the first matching line at or after from, counted from the start of all
// output, so a caller can continue behind a match by passing that index plus one. The match
// function gets a copy of the lines and runs without the lock.
std::optional<std::size_t> BackgroundProcess::wait_for_line(const std::function<bool(const std::string&)>& match,
                                                            std::chrono::milliseconds timeout,
                                                            std::size_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto all = lines();
        for (std::size_t i = from; i < all.size(); ++i)
            if (match(all[i])) return i;
        std::unique_lock lock(mutex_);
        if (out_ended_ && std::count(out_.begin(), out_.end(), '\n') == static_cast<long>(all.size()))
            return std::nullopt;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
}

// After the child has been reaped its id may belong to another process, so nothing is sent then.
void BackgroundProcess::signal(int number) const {
    if (!status_) ::kill(pid_, number);
}

// Polls every 5 ms and checks at least once, even with a timeout of zero. The stored status
// answers later calls, as a child can be reaped only once.
std::optional<int> BackgroundProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            // An exit code is 0 to 255, so -1 clearly marks a child ended by a signal.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace riduridiz::test
