// What the desktop program's tests share: a private PulseAudio server with
// null sinks (one per test process), a private settings folder per test,
// and helpers to let the event loop run and to read the settings file.
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/device_catalogue.h"
#include "eventually.h"
#include "pulse_server.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "temp_folder.h"

namespace riduridiz::apptest {

// Sink names and the display names the catalogue gives them.
inline const test::NullSink STEREO{"stereo", 48000, 2, "front-left,front-right",
                                   "device.description=\"Stereo Test Output\""};
inline const test::NullSink QUAD{"quad", 48000, 4, "front-left,front-right,rear-left,rear-right",
                                 "device.description=\"Quad Test Output\""};
inline const test::NullSink OCTO{"octo", 48000, 8,
                                 "front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right",
                                 "device.description=\"Eight Channel Test Output\""};
inline const std::string STEREO_NAME = "Stereo Test Output via Virtual";
inline const std::string QUAD_NAME = "Quad Test Output via Virtual";
inline const std::string OCTO_NAME = "Eight Channel Test Output via Virtual";
// A sink that takes only compressed passthrough formats: the server refuses
// every PCM stream on it, so opening the LTC output fails for real.
inline const std::string PASSTHROUGH_NAME = "Passthrough Only Output via Virtual";

class AppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        server_ = test::PulseServer::start({STEREO, QUAD, OCTO}, &error).release();
        ASSERT_NE(server_, nullptr) << error;
        ASSERT_EQ(server_->pactl({"load-module", "module-null-sink",
                                  "sink_name=passthrough rate=48000 channels=2 format=float32le "
                                  "formats=ac3-iec61937 "
                                  "sink_properties='device.description=\"Passthrough Only Output\"'"}),
                  0);
        server_->use_in_this_process();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        config_folder_ = std::make_unique<test::TempFolder>("riduridiz-app-config");
        config_dir_ = config_folder_->path();
        setenv("XDG_CONFIG_HOME", config_dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        config_folder_.reset();
    }

    std::filesystem::path settings_file() const { return config_dir_ / "OrvaneRiduridiz" / "settings.json"; }
    bool settings_file_exists() const { return std::filesystem::exists(settings_file()); }
    // The file's bytes, or nothing when there is no file.
    std::optional<std::string> settings_bytes() const {
        std::ifstream in(settings_file(), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes a settings file the way the program does.
    void save_settings(const settings::Settings& s) const {
        settings::Settings::save(s);
        ASSERT_TRUE(settings_file_exists());
    }
    const std::filesystem::path& config_dir() const { return config_dir_; }

    // Index of the current sink input on the server, or -1 when there is
    // none (more than one is a failure).
    static int only_sink_input() {
        std::string out;
        if (server_->pactl({"list", "short", "sink-inputs"}, &out) != 0) return -2;
        std::istringstream lines(out);
        std::string line;
        std::vector<int> indices;
        while (std::getline(lines, line))
            if (!line.empty()) indices.push_back(std::stoi(line));
        if (indices.size() > 1) return -3;
        return indices.empty() ? -1 : indices.front();
    }

    static test::PulseServer* server_;

private:
    std::unique_ptr<test::TempFolder> config_folder_;
    std::filesystem::path config_dir_;
};
inline test::PulseServer* AppTest::server_ = nullptr;

// Lets the event loop run (queued change notifications, timers) for `ms`.
inline void pump(int ms = 20) { QTest::qWait(ms); }

// Runs the event loop until cond holds or the timeout passes.
inline bool pump_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    return test::eventually(cond, timeout, [] { QTest::qWait(1); });
}

}  // namespace riduridiz::apptest
