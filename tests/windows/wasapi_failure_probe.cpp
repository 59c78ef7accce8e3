// Plays LTC on a WASAPI device through the program's own output stream while
// the test script takes the device away underneath it, and says how the
// stream took that. Driven by lines on standard input:
//   gone  the device was just taken away: wait for the stream's failure
//         (at most 5 s), then drop the stream
//   back  the device is there again: open a new stream on it (retrying for
//         at most 10 s) and play it for a second
//   end   leave
// Prints "playing", "failed after N ms: TEXT", "dropped in N ms",
// "reopened after N ms", "playing again"; stream errors are logged on
// standard output as the program logs them. A stream counts as playing once
// its renderer has begun an LTC frame (at most 5 s). Exit status 0 when
// every step held, 1 otherwise.
//   riduridiz-wasapi-failure-probe DEVICE_NAME
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/device_catalogue.h"
#include "core/logging.h"
#include "output/output_stream.h"
#include "timecode/latest_timecode.h"
#include "timecode/timecode.h"

namespace {

using namespace riduridiz;
using Clock = std::chrono::steady_clock;

constexpr auto FAILURE_LIMIT = std::chrono::seconds(5);
constexpr auto PLAYING_LIMIT = std::chrono::seconds(5);
constexpr auto REOPEN_LIMIT = std::chrono::seconds(10);
constexpr unsigned FPS = 25;

long long ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void say(const std::string& line) {
    std::cout << line << std::endl;
}

// Feeds the cell one timecode a frame, as the relay link would.
class Feeder {
public:
    explicit Feeder(std::shared_ptr<LatestTimecode> latest) : latest_(std::move(latest)) {}
    void step() {
        const auto now = Clock::now();
        if (now >= next_at_) {
            latest_->record_received(next_.hours, next_.minutes, next_.seconds, next_.frames, FPS);
            next_.advance(FPS);
            next_at_ = std::max(next_at_ + std::chrono::milliseconds(1000 / FPS), now);
        } else {
            latest_->refresh_timecode_word();
        }
    }
    // Feeds until done() holds or limit has passed; whether it held.
    template <typename Done>
    bool feed_until(Done done, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= end) return false;
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return true;
    }

private:
    std::shared_ptr<LatestTimecode> latest_;
    Timecode next_{10, 0, 0, 0};
    Clock::time_point next_at_ = Clock::now();
};

std::optional<OutputStream> open(const std::string& name, std::shared_ptr<LatestTimecode> latest,
                                 const OutputControls& controls, std::string& error) {
    auto device = audio::find_output_device(name);
    if (!device) {
        error = "device not found: " + name;
        return std::nullopt;
    }
    auto opened = open_output_stream(*device, std::move(latest), controls);
    if (!opened) {
        error = opened.error().message;
        return std::nullopt;
    }
    return std::move(opened->stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: riduridiz-wasapi-failure-probe DEVICE_NAME\n");
        return 2;
    }
    const std::string name = argv[1];
    logging::install();
    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 1);
    Feeder feeder(latest);

    std::string error;
    auto stream = open(name, latest, controls, error);
    if (!stream) {
        say("open failed: " + error);
        return 1;
    }
    // An idle null sink may take its first refill late.
    const auto playing = [&] { return stream->counters()->frames.load() > 0 || stream->failure(); };
    if (!feeder.feed_until(playing, PLAYING_LIMIT) || stream->failure()) return say("the stream never played"), 1;
    say("playing");

    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "gone") {
            if (!stream) return say("no stream to lose"), 1;
            const auto gone = Clock::now();
            if (!feeder.feed_until([&] { return stream->failure().has_value(); }, FAILURE_LIMIT))
                return say("no failure within 5 s of the device going"), 1;
            say("failed after " + std::to_string(ms_since(gone)) + " ms: " + *stream->failure());
            const auto drop = Clock::now();
            stream.reset();
            say("dropped in " + std::to_string(ms_since(drop)) + " ms");
        } else if (command == "back") {
            const auto back = Clock::now();
            while (!(stream = open(name, latest, controls, error)) && Clock::now() - back < REOPEN_LIMIT)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!stream) return say("cannot open the device again: " + error), 1;
            say("reopened after " + std::to_string(ms_since(back)) + " ms");
            if (!feeder.feed_until(playing, PLAYING_LIMIT)) return say("the new stream never played"), 1;
            if (auto failure = stream->failure()) return say("the new stream failed: " + *failure), 1;
            say("playing again");
        } else if (command == "end") {
            return 0;
        } else {
            return say("unknown command " + command), 1;
        }
    }
    return 0;
}
