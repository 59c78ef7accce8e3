// A GoogleTest fixture whose suite shares one private PulseAudio server,
// started before its first test and stopped after its last, with the null
// sinks that `Sinks` returns. Only for test programs (it needs GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulse_server.h"

namespace riduridiz::test {

inline std::vector<NullSink> no_null_sinks() { return {}; }

template <std::vector<NullSink> (*Sinks)() = no_null_sinks>
class PulseSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        server_ = PulseServer::start(Sinks(), &error).release();
        ASSERT_NE(server_, nullptr) << error;
        server_->use_in_this_process();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(server_, nullptr); }

    static inline PulseServer* server_ = nullptr;
};

}  // namespace riduridiz::test
