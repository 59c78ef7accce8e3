// The program's end while a relay connection is live, without the window
// (the sanitizer builds have none): the process-wide state that matters at
// exit is set up as start-up does (logging, the TLS library, the audio host,
// the two-worker runtime with the ticker), one relay connection is made and
// receives timecode, and then the process ends through end_process, as
// run_program does after teardown, with the workers still running.
// Usage: riduridiz_exit_probe PORT CA_FILE. Exit status 0 once connected and
// receiving; 1 when that does not happen within 10 s.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "audio/device_catalogue.h"
#include "core/logging.h"
#include "core/process_exit.h"
#include "core/task_runtime.h"
#include "relay/quic/tls_library.h"
#include "relay/relay_config.h"
#include "relay/relay_connection.h"
#include "timecode/latest_timecode.h"
#include "timecode/relay_status.h"
#include "timecode/timecode_ticker.h"

int main(int argc, char** argv) {
    using namespace riduridiz;
    if (argc != 3) {
        std::fprintf(stderr, "usage: riduridiz_exit_probe PORT CA_FILE\n");
        return 2;
    }
    if (!logging::install()) return 2;
    quic::start_tls_library();
    (void)audio::list_output_devices();

    auto latest = std::make_shared<LatestTimecode>();
    auto* runtime = new TaskRuntime(TASK_RUNTIME_WORKERS);  // never shut down, as in the program
    auto ticker = std::make_shared<TimecodeTicker>(latest);
    runtime->spawn(run_timecode_ticker(ticker));

    RelayConfig relay;
    relay.relay_domain = "relay.test";
    relay.port = static_cast<unsigned short>(std::stoi(argv[1]));
    relay.extra_ca_file = argv[2];
    relay.fixed_addresses.push_back({"exit.relay.test", "127.0.0.1"});
    runtime->spawn(run_relay_connection("exit", latest, relay, ticker));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (latest->status.load() != RelayStatus::Connected ||
           latest->arrival_us.load() == 0) {
        if (std::chrono::steady_clock::now() > deadline) end_process(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    end_process(0);
}
