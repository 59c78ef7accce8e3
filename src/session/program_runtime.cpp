/*
 * Wraps a heap-allocated task runtime that no code here deletes: build makes it, start_ticker
 * gives it work, and end stops its workers before ending the process.
 */
#include "session/program_runtime.h"

#include <exception>
#include <iostream>

#include "core/process_exit.h"

namespace riduridiz {

ProgramRuntime* ProgramRuntime::build() {
    // Failures derived from std::exception become a null result, which the caller must check
    // before use.
    try {
        return new ProgramRuntime(new TaskRuntime(TASK_RUNTIME_WORKERS));
    } catch (const std::exception& e) {
        std::cerr << "Unable to build the task runtime: " << e.what() << std::endl;
        return nullptr;
    }
}

std::shared_ptr<TimecodeTicker> ProgramRuntime::start_ticker(std::shared_ptr<LatestTimecode> latest) {
    auto ticker = std::make_shared<TimecodeTicker>(std::move(latest));
    tasks_->spawn(run_timecode_ticker(ticker));
    return ticker;
}

void ProgramRuntime::stop_workers() { tasks_->stop_workers(); }

void ProgramRuntime::end(int status) {
    stop_workers();
    end_process(status);
}

}  // namespace riduridiz
