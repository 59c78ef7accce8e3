// The program's last step after teardown.
#pragma once

namespace riduridiz {

// Flushes the log and the standard streams and ends the process with
// `status`, without running static destructors or exit handlers. The task
// runtime's workers are never stopped: a relay task may still be logging or
// inside the TLS library, whose process-wide state (like the log registry
// and the audio host) lives in static objects. Safe to call from any
// thread while others keep running.
[[noreturn]] void end_process(int status);

}  // namespace riduridiz
