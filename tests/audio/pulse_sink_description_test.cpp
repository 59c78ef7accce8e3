// How PulseAudio sinks are described: the mapping table, case by case.
#include <gtest/gtest.h>

#include <pulse/def.h>

#include "audio/pulse/pulse_sink_description.h"

namespace riduridiz {
namespace {

// Builds sink attributes by hand, so no server is needed, and checks the text that describe_sink
// and audio::display_name produce from them. The last check covers attributes that offer no name.
TEST(PulseSinkDescription, MapsPropertiesAndPortType) {
    using audio::pulse::SinkAttributes;
    struct Case {
        // Filled in order: the sink's name, its property list and its port type, where 0 means
        // unknown.
        SinkAttributes sink;
        const char* expected;
    };
    // A port type that names a connection beats the bus: "pci" with an HDMI port reads "via HDMI".
    // A headphones port does not, so "bluetooth" decides there. The bus in turn beats the abstract
    // class, which alone gives "via Virtual". A form factor of "internal" adds no bracket, and an
    // empty name falls back to device.description.
    const Case cases[] = {
        {{"USB Headset",
          {{"device.form_factor", "headset"}, {"device.bus", "usb"}, {"device.vendor.name", "Acme Audio"},
           {"device.class", "abstract"}},
          0},
         "USB Headset (Acme Audio) [Headset] via USB"},
        {{"Null Output", {{"device.class", "abstract"}}, 0}, "Null Output via Virtual"},
        {{"Null Output", {{"factory.name", "support.null-audio-sink"}}, 0}, "Null Output via Virtual"},
        {{"Built-in Audio Analog Stereo", {{"device.class", "sound"}, {"device.bus", "pci"}}, 0},
         "Built-in Audio Analog Stereo via PCI"},
        {{"HDA HDMI", {{"device.bus", "pci"}, {"device.form_factor", "internal"}}, PA_DEVICE_PORT_TYPE_HDMI},
         "HDA HDMI via HDMI"},
        {{"Optical", {{"device.bus", "pci"}}, PA_DEVICE_PORT_TYPE_SPDIF}, "Optical via S/PDIF"},
        {{"Line Out", {}, PA_DEVICE_PORT_TYPE_LINE}, "Line Out via Line"},
        {{"Phones", {{"device.form_factor", "headphone"}, {"device.bus", "bluetooth"}}, PA_DEVICE_PORT_TYPE_HEADPHONES},
         "Phones [Headphones] via Bluetooth"},
        {{"Speaker", {{"device.form_factor", "speaker"}, {"device.bus", "firewire"}}, 0}, "Speaker [Speaker] via FireWire"},
        {{"Phone", {{"device.form_factor", "handset"}}, 0}, "Phone [Handset]"},
        {{"Mic", {{"device.form_factor", "microphone"}}, 0}, "Mic [Microphone]"},
        {{"", {{"device.description", "From Properties"}}, 0}, "From Properties"},
    };
    for (const auto& c : cases) {
        auto d = audio::pulse::describe_sink(c.sink);
        ASSERT_TRUE(d.has_value()) << c.expected;
        EXPECT_EQ(audio::display_name(*d), c.expected);
    }
    // With neither a name nor a device.description to fall back on, the result is empty.
    EXPECT_FALSE(audio::pulse::describe_sink(SinkAttributes{}).has_value());
}

}  // namespace
}  // namespace riduridiz
