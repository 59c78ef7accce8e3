#include "core/task_runtime.h"

#include <exception>

#include "core/logging.h"

namespace riduridiz {

// Concurrency hint 1: a worker that wakes up for an event handles it itself
// and whatever that posts, instead of first waking the other worker to take
// over the wait for the next event (asio's habit with a larger hint, which
// costs two context switches per received packet). Both workers still run
// the context: the idle one takes work posted from outside while the other
// is busy (a spawn from the UI thread, a resolver's answer).
TaskRuntime::TaskRuntime(unsigned workers)
    : context_(1), guard_(asio::make_work_guard(context_)) {
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { context_.run(); });
}

TaskRuntime::~TaskRuntime() {
    guard_.reset();
    stop_workers();
}

void TaskRuntime::stop_workers() {
    context_.stop();
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
}

void TaskRuntime::spawn(asio::awaitable<void> task) {
    asio::co_spawn(context_, std::move(task), [](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            logging::main_logger().error("task failed: {}", e.what());
        } catch (...) {
            logging::main_logger().error("task failed: {}", "unknown exception");
        }
    });
}

}  // namespace riduridiz
