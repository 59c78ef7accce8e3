/*
 * Keeps one output stream going across device failures. restore and select open a device at once
 * through a choosing function, while keep only records the wish and leaves the opening to poll.
 * poll notices a failed stream, reports it and goes on to try_open, which either installs a new
 * stream or has retry_later set next_try_. That field is both the sign that a try is pending and
 * the deadline handed back to the owner.
 */
#include "session/output_lifecycle.h"

#include <utility>

#include "audio/device_catalogue.h"
#include "core/logging.h"
#include "output/output_stream.h"

namespace riduridiz {

OutputLifecycle::OutputLifecycle(audio::AudioHost& host, std::shared_ptr<const LatestTimecode> latest,
                                 OutputControls controls, std::uint64_t freewheel_us, Wakeup wake)
    : host_(host), latest_(std::move(latest)), controls_(std::move(controls)), freewheel_us_(freewheel_us),
      wake_(std::move(wake)) {}

DeviceChoice OutputLifecycle::restore(std::string_view device_name) {
    return open_chosen(open_saved_output_device, device_name);
}

DeviceChoice OutputLifecycle::select(std::string_view device_name) {
    return open_chosen(select_output_device, device_name);
}

DeviceChoice OutputLifecycle::open_chosen(ChooseDevice choose, std::string_view device_name) {
    // Closing first means that a choice that does not open leaves no device and no retry behind:
    // poll will not go back to the earlier one.
    close();
    const DeviceChoice choice = choose(host_, active_, device_name, latest_, controls_, freewheel_us_, wake_);
    if (choice.opened()) {
        device_ = std::string(device_name);
        opened_at_ = Clock::now();
    }
    return choice;
}

void OutputLifecycle::keep(std::optional<std::string> device_name, std::uint64_t mask) {
    close();
    first_listed_ = !device_name;
    device_ = std::move(device_name);
    wanted_mask_ = mask;
    // The earliest time point makes the try due at whatever time the next poll passes.
    next_try_ = Clock::time_point::min();
}

void OutputLifecycle::close() {
    active_.clear();
    device_.reset();
    first_listed_ = false;
    wanted_mask_.reset();
    next_try_.reset();
    failed_ = false;
}

std::optional<OutputLifecycle::Clock::time_point> OutputLifecycle::poll(Clock::time_point now,
                                                                        std::vector<SessionEvent>& events) {
    if (active_.has_stream()) {
        if (auto failure = active_.failure()) {
            // Its callback logged the failure. A device that is back at once
            // (its format changed, the server restarted quickly) plays again
            // now; one whose new stream failed soon waits RETRY, so that a
            // device that fails each stream is not opened in a loop.
            active_.clear();
            // Stays set through failed tries, so the OutputOpened that ends the outage carries
            // reopened = true; close() clears it.
            failed_ = true;
            events.emplace_back(OutputFailed{std::move(*failure)});
            // A stream opened at 10.0 s that fails at 11.5 s is tried again at 13.5 s; one that
            // fails at 12.0 s is tried again within this poll.
            if (now - opened_at_ >= RETRY) {
                try_open(now, events);
            } else {
                events.emplace_back(OutputRetrying{RETRY});
                next_try_ = now + RETRY;
            }
        }
        return next_try_;
    }
    if (next_try_ && now >= *next_try_) try_open(now, events);
    return next_try_;
}

std::vector<std::string> OutputLifecycle::device_names() const { return audio::list_output_devices(host_); }

void OutputLifecycle::try_open(Clock::time_point now, std::vector<SessionEvent>& events) {
    std::string name;
    if (device_) {
        name = *device_;
    } else {
        const auto names = audio::list_output_devices(host_);
        if (names.empty()) return retry_later(now, "no output device", events);
        name = names.front();
    }
    const auto device = audio::find_output_device(host_, name);
    if (!device) return retry_later(now, "device not found: " + name, events);
    // After keep() each try starts from the full wish, so bits that the fit to one device removed
    // are not lost for a later one. Without a wish the cell's current bits serve.
    const std::uint64_t mask = wanted_mask_.value_or(controls_.channel_mask->load());
    controls_.channel_mask->store(mask);
    auto opened = open_output_stream(*device, latest_, controls_, freewheel_us_, wake_);
    if (!opened) return retry_later(now, opened.error().message, events);
    // The channel count is known only once the stream is open, so the fit has to come after it.
    controls_.channel_mask->store(restrict_channel_mask(mask, opened->channels));
    active_.set(std::move(opened->stream));
    opened_at_ = now;
    next_try_.reset();
    if (failed_) logging::main_logger().info("audio stream back on {}", name);
    events.emplace_back(OutputOpened{name, opened->channels, failed_});
    failed_ = false;
}

void OutputLifecycle::retry_later(Clock::time_point now, std::string reason, std::vector<SessionEvent>& events) {
    events.emplace_back(OutputFailed{std::move(reason)});
    events.emplace_back(OutputRetrying{RETRY});
    next_try_ = now + RETRY;
}

}  // namespace riduridiz
