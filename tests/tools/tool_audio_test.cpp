// riduridiz-tool devices and play, run as real processes against a private
// PulseAudio server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ltc_decode.h"
#include "pulse_server.h"

namespace riduridiz {
namespace {

// The tests share one server, started before the first and deleted after the last. They must
// therefore leave it as they found it, as a later test sees the same sinks.
class ToolAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // release() hands ownership to the raw static pointer, and TearDownTestSuite deletes it.
        server_ = test::PulseServer::start(test::standard_null_sinks(), &error).release();
        ASSERT_NE(server_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        const char* tool = std::getenv("RIDURIDIZ_TOOL");
        // Checked before the assignment, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(tool, nullptr);
        tool_ = tool;
    }
    std::string tool_;
    static test::PulseServer* server_;
};
test::PulseServer* ToolAudio::server_ = nullptr;

TEST_F(ToolAudio, DevicesPrintsTheCatalogue) {
    std::string out;
    EXPECT_EQ(server_->run_client({tool_, "devices"}, &out), 0);
    EXPECT_EQ(out,
              "Stereo Test Output via Virtual\n"
              "Eight Channel Test Output via Virtual\n"
              "USB Headset (Acme Audio) [Headset] via USB\n");
}

TEST_F(ToolAudio, DevicesWithoutAReachableServerPrintsNothing) {
    std::string out;
    // Setting the variable through env affects this one client and leaves the shared server in use
    // for the others.
    const std::string nowhere = "PULSE_SERVER=unix:" + server_->folder() + "/no-such-socket";
    EXPECT_EQ(server_->run_client({"env", nowhere, tool_, "devices"}, &out), 0);
    EXPECT_EQ(out, "");
    // With no server the device cannot be found, so play fails where devices succeeds with an
    // empty list.
    EXPECT_EQ(server_->run_client({"env", nowhere, tool_, "play", "--device", "Stereo Test Output via Virtual"}), 2);
}

TEST_F(ToolAudio, PlayRefusesAnUnknownDevice) {
    std::string out;
    // The word after the script becomes $0, so the tool's path needs no quoting inside it. The
    // redirection brings the error line into the captured output.
    EXPECT_EQ(server_->run_client({"sh", "-c", "\"$0\" play --device 'usb headset' --seconds 1 2>&1", tool_}, &out), 2);
    EXPECT_EQ(out, "riduridiz-tool play: device not found: usb headset\n");
    // The device exists here, so the status comes from the mask: 2 is not a binary digit.
    EXPECT_EQ(server_->run_client({tool_, "play", "--device", "USB Headset (Acme Audio) [Headset] via USB",
                                   "--mask", "0b2"}),
              2);
}

TEST_F(ToolAudio, PlayPutsLtcOnTheChosenChannels) {
    const auto sinks = test::standard_null_sinks();
    const test::NullSink& octo = sinks[1];
    std::string error;
    // Recording starts before play and stops after it has exited, so the first frame is captured
    // too.
    auto recorder = test::MonitorRecorder::start(*server_, octo, &error);
    ASSERT_NE(recorder, nullptr) << error;
    EXPECT_EQ(server_->run_client({tool_, "play", "--device", "Eight Channel Test Output via Virtual", "--fps", "25",
                                   "--start", "10:00:00:00", "--seconds", "1.5", "--channels", "1000"}),
              0);
    const auto samples = recorder->stop();
    // The channel word "1000" is read as binary with the lowest channel on the right: the one
    // digit set is bit 3, hence index 3 of 8.
    const auto frames = test::decode_ltc(test::channel_of(samples, 8, 3), octo.rate, 25);
    // 1.5 s at 25 fps is about 37 frames; the lower bound leaves room for frames lost at either
    // end.
    ASSERT_GE(frames.size(), 20u);
    EXPECT_EQ(test::adjacent_discontinuities(frames, 25, octo.rate), 0u);
    EXPECT_EQ(frames.front().timecode.hours, 10);
    EXPECT_EQ(frames.front().timecode.seconds, 0);
    const auto first = test::channel_of(samples, 8, 0);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
}  // namespace riduridiz
