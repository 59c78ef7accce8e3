// The task runtime the program shares: one io_context run by exactly two
// worker threads. Tasks are C++20 coroutines spawned without a handle.
#pragma once

#include <thread>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace riduridiz {

inline constexpr unsigned TASK_RUNTIME_WORKERS = 2;

class TaskRuntime {
public:
    explicit TaskRuntime(unsigned workers = TASK_RUNTIME_WORKERS);
    // Stops the workers and joins them. The program never does this (its
    // runtime lives until the process exits); tests do.
    ~TaskRuntime();
    // Stops the workers and joins them, each after the handler it is running;
    // the tasks are left as they are, never resumed or destroyed. Before the
    // process ends, so that no worker is cut off inside the socket layer.
    void stop_workers();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    asio::io_context::executor_type executor() { return context_.get_executor(); }
    asio::io_context& context() { return context_; }
    unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }

    // Runs the task to completion on the workers; nothing waits for it.
    // An exception escaping the task is logged, not rethrown.
    void spawn(asio::awaitable<void> task);

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> workers_;
};

}  // namespace riduridiz
