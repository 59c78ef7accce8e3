// The task runtime's one lifetime, the same in every face of the program:
// built once at start, never destroyed. Its tasks (the ticker, relay
// connections) may be inside the TLS library or the socket layer at any
// moment, so teardown never waits for them: the workers leave after the
// handler they run, and the process ends without static destructors.
#pragma once

#include <memory>

#include "core/task_runtime.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {

class ProgramRuntime {
public:
    // The program's runtime (TASK_RUNTIME_WORKERS workers), never freed.
    // Null, after "Unable to build the task runtime: ..." on standard error,
    // when it cannot be built.
    static ProgramRuntime* build();

    TaskRuntime& tasks() { return *tasks_; }

    // Starts the ticker that keeps latest's word running; it runs until the
    // process ends.
    std::shared_ptr<TimecodeTicker> start_ticker(std::shared_ptr<LatestTimecode> latest);

    // The workers leave, each after the handler it runs; the tasks stay as
    // they are. Under Wine a process that ends while a worker is inside the
    // socket layer can hang in its exit for good (the worker is cut off
    // holding a lock the exit needs), so this comes before the end.
    void stop_workers();
    // The last step of teardown: stop_workers, then end_process(status).
    [[noreturn]] void end(int status);

private:
    explicit ProgramRuntime(TaskRuntime* tasks) : tasks_(tasks) {}
    TaskRuntime* tasks_;
};

}  // namespace riduridiz
