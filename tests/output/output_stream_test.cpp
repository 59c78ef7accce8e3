// open_output_stream, the catalogue and the device-selection sequences on
// the scripted test host; the display-name rule as a table.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/device_catalogue.h"
#include "audio_test_host.h"
#include "output/active_stream.h"
#include "output/output_stream.h"
#include "output_test_helpers.h"

namespace riduridiz {
namespace {

using audio::DeviceDescription;
using audio::DeviceType;
using audio::InterfaceType;
using audio::SampleFormat;
using audio::StreamConfig;
using audio::testing::TestDeviceSpec;
using audio::testing::TestHost;

// No maker is set, so a device with the default type and interface is displayed under its bare
// name, which lets the tests look up "Twin" or "A" directly.
DeviceDescription described(std::string name, DeviceType type = DeviceType::Unknown,
                            InterfaceType via = InterfaceType::Unknown) {
    return DeviceDescription{std::move(name), std::nullopt, type, via};
}

// The defaults describe a stereo 48 kHz F32 device that builds and starts, so a test names only
// what it wants to differ. An error text in place of nullopt makes that one step fail with that
// text.
TestDeviceSpec dev(std::optional<DeviceDescription> description,
                   audio::AudioResult<StreamConfig> config = StreamConfig{2, 48000, SampleFormat::F32},
                   std::optional<std::string> build_error = std::nullopt,
                   std::optional<std::string> play_error = std::nullopt) {
    TestDeviceSpec spec;
    spec.description = std::move(description);
    spec.config = std::move(config);
    spec.build_error = std::move(build_error);
    spec.play_error = std::move(play_error);
    return spec;
}

TEST(DisplayName, FollowsTheRule) {
    struct Case {
        DeviceDescription description;
        const char* expected;
    };
    // Each part drops out on its own when it is absent or Unknown, together with its brackets or
    // its "via". "Out" has a maker and an interface but no type and becomes "Out (Maker) via
    // HDMI".
    const Case cases[] = {
        {{"Speakers", std::nullopt, DeviceType::Speaker, InterfaceType::BuiltIn}, "Speakers [Speaker] via Built-in"},
        {{"Speakers", std::nullopt, DeviceType::Unknown, InterfaceType::Unknown}, "Speakers"},
        {{"USB Headset", "Acme Audio", DeviceType::Headset, InterfaceType::Usb},
         "USB Headset (Acme Audio) [Headset] via USB"},
        {{"Aid", std::nullopt, DeviceType::HearingAid, InterfaceType::Spdif}, "Aid [Hearing Aid] via S/PDIF"},
        {{"Out", "Maker", DeviceType::Unknown, InterfaceType::Hdmi}, "Out (Maker) via HDMI"},
        {{"Box", std::nullopt, DeviceType::Virtual, InterfaceType::Unknown}, "Box [Virtual]"},
    };
    for (const auto& c : cases) EXPECT_EQ(audio::display_name(c.description), c.expected);
    EXPECT_EQ(audio::interface_type_word(InterfaceType::DisplayPort), "DisplayPort");
    EXPECT_EQ(audio::interface_type_word(InterfaceType::FireWire), "FireWire");
}

TEST(Catalogue, ListsAndFindsByExactDisplayName) {
    TestHost host;
    // The twins share a display name and differ in their configuration, so the channel count read
    // back below tells which of them a lookup returned.
    host.devices = {
        dev(described("Speakers", DeviceType::Speaker, InterfaceType::BuiltIn)),
        dev(std::nullopt),  // cannot be described: left out, never found
        dev(described("Twin")),
        dev(described("Twin"), StreamConfig{8, 44100, SampleFormat::F32}),
    };
    EXPECT_EQ(audio::list_output_devices(host), (std::vector<std::string>{"Speakers [Speaker] via Built-in", "Twin", "Twin"}));

    auto twin = audio::find_output_device(host, "Twin");
    ASSERT_TRUE(twin.has_value());
    EXPECT_EQ(twin->backend().default_output_config()->channels, 2) << "a lookup yields the first of two twins";
    EXPECT_EQ(audio::device_display_name(*twin), "Twin");
    // The match is byte for byte: another case, a trailing space and the empty string all find
    // nothing.
    EXPECT_FALSE(audio::find_output_device(host, "speakers [speaker] via built-in").has_value());
    EXPECT_FALSE(audio::find_output_device(host, "Twin ").has_value());
    EXPECT_FALSE(audio::find_output_device(host, "").has_value());

    // The devices stay in place here, so the empty results come from the failed enumeration alone.
    // The error is then cleared and the devices removed, to show that an empty host gives the same
    // empty list.
    host.enumeration_error = "no host";
    EXPECT_TRUE(audio::list_output_devices(host).empty());
    EXPECT_FALSE(audio::find_output_device(host, "Twin").has_value());
    host.enumeration_error.reset();
    host.devices.clear();
    EXPECT_TRUE(audio::list_output_devices(host).empty());
}

TEST(OpenOutputStream, RefusesWhatItCannotPlay) {
    struct Case {
        TestDeviceSpec spec;
        const char* error;
    };
    // The cases walk through the opening steps: reading the configuration, checking format and
    // channel count, building, starting. Texts from the host must come through unchanged, while
    // the format errors carry the name of the refused format.
    const Case cases[] = {
        {dev(described("A"), audio::failure("no default configuration")), "no default configuration"},
        {dev(described("A"), StreamConfig{2, 48000, SampleFormat::I16}), "unsupported sample format I16"},
        {dev(described("A"), StreamConfig{2, 48000, SampleFormat::DsdU32}), "unsupported sample format DsdU32"},
        {dev(described("A"), StreamConfig{0, 48000, SampleFormat::F32}), "the device has no output channels"},
        {dev(described("A"), StreamConfig{2, 48000, SampleFormat::F32}, "build refused"), "build refused"},
        {dev(described("A"), StreamConfig{2, 48000, SampleFormat::F32}, std::nullopt, "start refused"), "start refused"},
    };
    auto latest = std::make_shared<LatestTimecode>();
    for (const auto& c : cases) {
        // A fresh host for each case keeps streams of an earlier case out of the check on dropped
        // streams. That check also holds for a case in which no stream was made.
        TestHost host;
        host.devices = {c.spec};
        auto device = audio::find_output_device(host, "A");
        ASSERT_TRUE(device.has_value());
        auto opened = open_output_stream(*device, latest, OutputControls{});
        ASSERT_FALSE(opened.has_value()) << c.error;
        EXPECT_EQ(opened.error().message, c.error);
        for (const auto& stream : host.streams) EXPECT_TRUE(stream->dropped) << "a stream that failed to start is dropped";
    }
}

TEST(OpenOutputStream, PlaysTheDevicesOwnConfigurationUntilDropped) {
    TestHost host;
    host.devices = {dev(described("Eight"), StreamConfig{8, 44100, SampleFormat::F32})};
    auto latest = std::make_shared<LatestTimecode>();
    // Gives the renderer a timecode at 25 frames per second, which the check for audible output
    // further down relies on.
    latest->record_received(1, 0, 0, 0, 25.0);
    // Mask bit n stands for channel n counted from zero, so 0b100 selects channel 2 and the other
    // seven must stay silent.
    const auto controls = OutputControls::create(false, 1.0f, 0b100);
    auto opened = open_output_stream(*audio::find_output_device(host, "Eight"), latest, controls);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->channels, 8);
    ASSERT_EQ(host.streams.size(), 1u);
    // Kept across the release of the stream at the end, so that its dropped and playing flags can
    // still be read.
    auto state = host.streams[0];
    EXPECT_EQ(state->config.channels, 8);
    EXPECT_EQ(state->config.sample_rate, 44100u);
    EXPECT_EQ(state->config.sample_format, SampleFormat::F32);
    EXPECT_TRUE(state->playing);

    // 100 ms: the LTC starts at the relay clock's next frame.
    const auto out = state->pull(8 * 4410);
    // Samples are interleaved, so sample i belongs to channel i % 8: sample 10 is channel 2 of the
    // second frame.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 8 != 2) {
            ASSERT_EQ(out[i], 0.0f) << i;
        }
    }
    // One frame at 25 per second lasts 40 ms, so even a start that waits for the next frame falls
    // well inside the 100 ms pulled.
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; }));

    EXPECT_EQ(opened->stream.failure(), std::nullopt);
    // The recorder starts after the stream was opened, so the exact comparison below covers just
    // the line that the raised error causes. The same text must also become the stream's
    // failure().
    test::LogRecorder log(test::LOG_PATTERN);
    state->raise_error("The requested device is no longer available.");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "error OrvaneRiduridiz: audio stream error: The requested device is no longer available."}));
    EXPECT_EQ(opened->stream.failure(), "The requested device is no longer available.");

    // Assigning an empty stream releases the running one, and the backend must see that as both
    // dropped and no longer playing.
    opened->stream = OutputStream(nullptr, nullptr);
    EXPECT_TRUE(state->dropped);
    EXPECT_FALSE(state->playing);
}

TEST(RestrictChannelMask, LimitsTheMaskToTheDevice) {
    struct Case {
        std::uint64_t mask;
        std::size_t channels;
        std::uint64_t expected;
    };
    // Bits beyond the device are cut, and if none is left channel 0 is used: 0b1100 on two
    // channels becomes 1. No channels give an empty mask. The cases with 64 and 70 channels guard
    // the edge where shifting a 64-bit value by the channel count would be undefined, and bit 63
    // on 63 channels is the first one out of range.
    const Case cases[] = {
        {0b1100, 2, 0b01}, {0b11, 2, 0b11},         {0, 8, 1},
        {0, 0, 0},         {0b10, 1, 1},            {~std::uint64_t{0}, 64, ~std::uint64_t{0}},
        {std::uint64_t{1} << 63, 70, std::uint64_t{1} << 63}, {std::uint64_t{1} << 63, 63, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restrict_channel_mask(c.mask, c.channels), c.expected) << c.mask << " on " << c.channels;
}

TEST(DeviceSelection, StartUpOpensTheSavedDeviceAndRestrictsTheMask) {
    TestHost host;
    // "Broken" can be found but not opened, because I24 is refused. That separates the outcome
    // Failed from NotFound.
    host.devices = {dev(described("Stereo")), dev(described("Broken"), StreamConfig{2, 48000, SampleFormat::I24})};
    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 0b1110);
    ActiveStream active;
    test::LogRecorder log(test::LOG_PATTERN);

    using Outcome = DeviceChoice::Outcome;
    EXPECT_EQ(open_saved_output_device(host, active, "Gone", latest, controls).outcome, Outcome::NotFound);
    EXPECT_FALSE(active.has_stream());
    EXPECT_TRUE(log.lines().empty()) << "a missing saved device is silent";

    const DeviceChoice broken = open_saved_output_device(host, active, "Broken", latest, controls);
    EXPECT_EQ(broken.outcome, Outcome::Failed);
    EXPECT_EQ(broken.display_name, "Broken");
    EXPECT_FALSE(active.has_stream());
    EXPECT_TRUE(log.contains("error OrvaneRiduridiz: saved audio stream failed: unsupported sample format I24"));
    // The mask is narrowed only once a stream has opened, so a failed attempt leaves the saved
    // choice whole.
    EXPECT_EQ(controls.channel_mask->load(), 0b1110u);

    const DeviceChoice stereo = open_saved_output_device(host, active, "Stereo", latest, controls);
    EXPECT_EQ(stereo.outcome, Outcome::Opened);
    EXPECT_EQ(stereo.display_name, "Stereo");
    EXPECT_EQ(stereo.channels, 2u);
    EXPECT_TRUE(active.has_stream());
    // Of 0b1110 only bit 1 exists on a stereo device, which leaves 0b10. Start-up keeps what it
    // can of the saved mask instead of resetting it.
    EXPECT_EQ(controls.channel_mask->load(), 0b10u);
}

TEST(DeviceSelection, SelectingStopsTheRunningStreamFirst) {
    TestHost host;
    host.devices = {dev(described("One")), dev(described("Two")), dev(described("Bad"), StreamConfig{2, 48000, SampleFormat::F64})};
    auto latest = std::make_shared<LatestTimecode>();
    const auto controls = OutputControls::create(false, 1.0f, 0b11);
    ActiveStream active;
    test::LogRecorder log(test::LOG_PATTERN);

    using Outcome = DeviceChoice::Outcome;
    const DeviceChoice one = select_output_device(host, active, "One", latest, controls);
    EXPECT_EQ(one.outcome, Outcome::Opened);
    EXPECT_EQ(one.channels, 2u);
    // Both bits of 0b11 would fit this stereo device, so a mask of 1 shows that selecting resets
    // to channel 0 and does not merely restrict as start-up does.
    EXPECT_EQ(controls.channel_mask->load(), 1u);
    // Widened again so that the second selection has to do its own reset.
    controls.channel_mask->store(0b11);
    EXPECT_TRUE(select_output_device(host, active, "Two", latest, controls).opened());
    ASSERT_EQ(host.streams.size(), 2u);
    EXPECT_TRUE(host.streams[0]->dropped);
    EXPECT_FALSE(host.streams[1]->dropped);
    EXPECT_EQ(controls.channel_mask->load(), 1u);

    EXPECT_EQ(select_output_device(host, active, "Nowhere", latest, controls).outcome, Outcome::NotFound);
    EXPECT_TRUE(host.streams[1]->dropped) << "the old stream stops even when the new name is unknown";
    EXPECT_TRUE(log.contains("warning OrvaneRiduridiz: device not found: Nowhere"));

    // No stream is running at this point, and the failure is logged with a different text from the
    // one used at start-up.
    EXPECT_EQ(select_output_device(host, active, "Bad", latest, controls).outcome, Outcome::Failed);
    EXPECT_TRUE(log.contains("error OrvaneRiduridiz: failed to start audio stream: unsupported sample format F64"));

    // Reopened so that the empty name that follows has a running stream to stop.
    EXPECT_TRUE(select_output_device(host, active, "One", latest, controls).opened());
    EXPECT_EQ(select_output_device(host, active, "", latest, controls).outcome, Outcome::NoName);
    EXPECT_FALSE(active.has_stream());
    // The two lines are the unknown name and the refused format. Successful selections and the
    // empty name log nothing.
    EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace riduridiz
