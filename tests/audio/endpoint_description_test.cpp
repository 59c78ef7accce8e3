// How WASAPI endpoints are described from their properties.
#include <gtest/gtest.h>

#include "audio/wasapi/endpoint_description.h"

namespace riduridiz {
namespace {

using namespace audio::wasapi;

// Runs a table of endpoint properties through describe_endpoint_properties and then
// audio::display_name, and compares the finished text. One string per row thus checks the name,
// the bracketed form factor and the "via" transport together. Two last calls check that an
// endpoint without a usable name gets no description at all.
TEST(EndpointDescription, NameFormFactorBusAndJack) {
    struct Case {
        EndpointProperties properties;
        const char* expected;
    };
    // An argument of std::nullopt stands for a property the endpoint lacks, which differs from one
    // that is present but empty.
    auto props = [](std::optional<std::string> desc, std::optional<std::string> friendly,
                    std::optional<std::uint32_t> form, std::optional<std::string> bus,
                    std::optional<std::string> jack) {
        EndpointProperties p;
        p.device_description = std::move(desc);
        p.friendly_name = std::move(friendly);
        p.form_factor = form;
        p.enumerator = std::move(bus);
        p.jack_subtype = std::move(jack);
        return p;
    };
    // The rows fix the precedence. The jack subtype beats the enumerator: HDAUDIO with
    // JACK_DISPLAYPORT reads "via DisplayPort". The enumerator beats the form factor: the display
    // device reads "via HDMI" alone but "via Built-in" with HDAUDIO. The friendly name only fills
    // in for a missing description.
    const Case cases[] = {
        {props("Speakers", "Speakers (Realtek(R) Audio)", SPEAKERS, "HDAUDIO", std::nullopt),
         "Speakers [Speaker] via Built-in"},
        {props(std::nullopt, "Speakers (Realtek(R) Audio)", SPEAKERS, std::nullopt, std::nullopt),
         "Speakers (Realtek(R) Audio) [Speaker]"},
        {props("Headset", std::nullopt, HEADSET, "BTHENUM", std::nullopt), "Headset [Headset] via Bluetooth"},
        {props("Phones", std::nullopt, HEADPHONES, "usb", std::nullopt), "Phones [Headphones] via USB"},
        {props("LG TV", std::nullopt, DIGITAL_AUDIO_DISPLAY_DEVICE, std::nullopt, std::nullopt), "LG TV via HDMI"},
        {props("LG TV", std::nullopt, DIGITAL_AUDIO_DISPLAY_DEVICE, "HDAUDIO", std::nullopt), "LG TV via Built-in"},
        {props("Monitor", std::nullopt, DIGITAL_AUDIO_DISPLAY_DEVICE, "HDAUDIO", JACK_DISPLAYPORT),
         "Monitor via DisplayPort"},
        {props("Digital", std::nullopt, SPDIF, std::nullopt, std::nullopt), "Digital via S/PDIF"},
        {props("Out", std::nullopt, SPEAKERS, "HDAUDIO", "{d1b9cc2a-f519-417f-91c9-55fa65481001}"),
         "Out [Speaker] via HDMI"},
        {props("Line", std::nullopt, LINE_LEVEL, std::nullopt, std::nullopt), "Line via Line"},
        {props("Remote", std::nullopt, REMOTE_NETWORK_DEVICE, std::nullopt, std::nullopt), "Remote via Network"},
        {props("Cable", std::nullopt, SPEAKERS, "MMDEVAPI", std::nullopt), "Cable [Speaker] via Virtual"},
        {props("Virtual", std::nullopt, UNKNOWN_FORM_FACTOR, "SW", JACK_SPDIF), "Virtual via S/PDIF"},
        {props("Odd", std::nullopt, UNKNOWN_DIGITAL_PASSTHROUGH, "PCI", std::nullopt), "Odd"},
        {props("Phone", std::nullopt, HANDSET, std::nullopt, std::nullopt), "Phone [Handset]"},
    };
    for (const auto& c : cases) {
        auto d = describe_endpoint_properties(c.properties);
        // Must abort the test, since the next line dereferences d.
        ASSERT_TRUE(d.has_value()) << c.expected;
        EXPECT_EQ(audio::display_name(*d), c.expected);
        EXPECT_FALSE(d->manufacturer.has_value());
    }
    EXPECT_FALSE(describe_endpoint_properties(props(std::nullopt, std::nullopt, SPEAKERS, "USB", std::nullopt)).has_value());
    // Empty strings count as missing names, so form factor and bus alone do not suffice.
    EXPECT_FALSE(describe_endpoint_properties(props("", "", SPEAKERS, "USB", std::nullopt)).has_value());
}

}  // namespace
}  // namespace riduridiz
