/*
 * Runs small coroutines on the task runtime and watches their effects from the test thread through
 * atomics, a promise or a shared timecode cell. Waiting is done by polling with an upper bound, so
 * a task that never runs ends in a failed expectation rather than a hang. Together the tests cover
 * which threads do the work, stopping the workers, a task that throws, and the timecode ticker
 * running as a task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/task_runtime.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {
namespace {

// Coroutines take what they use as parameters: a capturing lambda's closure
// would be gone before the coroutine runs.
asio::awaitable<void> note_thread(std::mutex& m, std::set<std::thread::id>& seen, std::atomic<int>& finished) {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
    {
        // The lock ends before the next co_await: the coroutine may resume on another worker, and
        // a std::mutex must be unlocked by the thread that locked it.
        std::lock_guard lock(m);
        seen.insert(std::this_thread::get_id());
    }
    co_await timer.async_wait(asio::use_awaitable);
    ++finished;
}

// The co_return, though never reached, makes this a coroutine. Without it the exception would
// leave the call itself, in the test thread, before spawn() received a task.
asio::awaitable<void> fail() {
    throw std::runtime_error("boom");
    co_return;
}

asio::awaitable<void> fulfil(std::promise<void>& done) {
    done.set_value();
    co_return;
}

TEST(TaskRuntime, RunsSpawnedTasksOnTwoWorkers) {
    TaskRuntime runtime;
    EXPECT_EQ(runtime.worker_count(), 2u);
    std::mutex m;
    std::set<std::thread::id> seen;
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i) {
        runtime.spawn(note_thread(m, seen, finished));
    }
    // Polls for at most about 5 seconds, 500 times 10 ms.
    for (int i = 0; i < 500 && finished < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(finished.load(), 8);
    // An upper bound only, because a single worker may happen to serve all eight tasks.
    EXPECT_LE(seen.size(), 2u);
    EXPECT_FALSE(seen.count(std::this_thread::get_id()));
}

asio::awaitable<void> count_ticks(std::atomic<int>& ticks) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
        ++ticks;
    }
}

// Before the process ends the workers leave; a task stays where it is,
// never resumed again (and is destroyed only with the runtime).
TEST(TaskRuntime, StoppedWorkersResumeNothing) {
    // Declared before the runtime and so destroyed after it: the endless task holds a reference to
    // this counter until the runtime goes.
    std::atomic<int> ticks{0};
    TaskRuntime runtime;
    runtime.spawn(count_ticks(ticks));
    for (int i = 0; i < 500 && ticks < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(ticks.load(), 3);
    runtime.stop_workers();
    const int at_stop = ticks.load();
    // Long enough for some 25 ticks of 2 ms, had a worker still been running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), at_stop);
    runtime.stop_workers();  // again: nothing left to join
}

TEST(TaskRuntime, AFailingTaskDoesNotStopTheOthers) {
    TaskRuntime runtime;
    std::promise<void> done;
    runtime.spawn(fail());
    runtime.spawn(fulfil(done));
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// The ticker on the runtime keeps a fresh arrival's word running.
TEST(TaskRuntime, TickerKeepsTheWordRunning) {
    TaskRuntime runtime;
    auto cell = std::make_shared<LatestTimecode>();
    auto ticker = std::make_shared<TimecodeTicker>(cell);
    runtime.spawn(run_timecode_ticker(ticker));
    // The word is recorded with frame 0 before the ticker is told, so a later non-zero frame can
    // only come from the ticker.
    cell->record_received(5, 0, 0, 0, 100.0);
    ticker->arrival_recorded();
    Timecode tc{};
    for (int i = 0; i < 500 && tc.frames == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        tc = Timecode::from_word(cell->timecode_word.load());
    }
    EXPECT_EQ(tc.hours, 5);
    EXPECT_GT(tc.frames, 0);
}

}  // namespace
}  // namespace riduridiz
