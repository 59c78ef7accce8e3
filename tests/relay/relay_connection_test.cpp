// The relay connection over real QUIC on loopback against the local relay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "core/logging.h"
#include "core/task_runtime.h"
#include "relay/relay_connection.h"
#include "timecode/relay_status.h"
#include "relay_test_env.h"
#include "core/process_clock.h"
#include "timecode/timecode.h"
#include "timecode/timecode_text.h"

namespace riduridiz {
namespace {

using namespace std::chrono_literals;
using test::LogRecorder;
using test::RelayUnderTest;
using test::WallClockSend;
using test::frame_number;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* QUIC = "OrvaneRiduridiz::quic";

std::string warn(const std::string& message) { return std::string(QUIC) + "|warning|" + message; }
std::string info(const std::string& message) { return std::string(QUIC) + "|info|" + message; }

RelayStatus status_of(const LatestTimecode& latest) { return latest.status.load(); }

Timecode timecode_of(const LatestTimecode& latest) {
    return Timecode::from_word(latest.timecode_word.load(std::memory_order_acquire));
}

// A connection attempt on a runtime of its own (relay_test_env.h).
using Connection = test::ConnectionAttempt;

// The probe values the relay saw, in order, from "probe N ticks=T best=B".
std::vector<unsigned long> probe_bests(const RelayUnderTest& relay) {
    std::vector<unsigned long> out;
    for (const auto& e : relay.events_starting_with("probe "))
        out.push_back(std::strtoul(e.substr(e.find("best=") + 5).c_str(), nullptr, 10));
    return out;
}

TEST(RelayConnection, ReceivesArrayTimecodeProbesAndEndsWhenTheRelayCloses) {
    LogRecorder log;
    auto options = test::relay_options();
    options.close_after_s = 1.2;
    options.close_reason = "maintenance";
    RelayUnderTest relay(options);
    Connection c;
    c.start("tc", test::test_config("tc", relay.port()));

    ASSERT_TRUE(test::eventually([&] { return status_of(*c.latest) == RelayStatus::Connected; }, 3s));
    EXPECT_TRUE(log.wait_for(info("connected to tc.relay.test"), 1s));
    ASSERT_TRUE(test::eventually([&] { return c.latest->arrival_us.load() != 0; }, 1s));
    const Timecode first = timecode_of(*c.latest);
    EXPECT_EQ(first.hours, 1);
    EXPECT_EQ(first.minutes, 2);
    EXPECT_EQ(c.latest->fps.load(), 25);
    ASSERT_TRUE(relay.wait_for_event("connected 1 alpn=orvane-quic-viewer/1.0", 1s));

    // The relay closes after 1.2 s: the loop ends with its reason, status 0.
    ASSERT_TRUE(c.wait_finished(3s));
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Idle);
    EXPECT_TRUE(log.contains(warn("datagram loop ended: read_datagram: closed by peer: maintenance")));
    const Timecode last = timecode_of(*c.latest);
    EXPECT_GE(last.seconds * 25 + last.frames, 3 * 25 + 4 + 20) << "timecode kept arriving";

    // About 20 probes a second, the first one at once and carrying 0; the
    // later ones carry the filter's minimum, which only falls within 10 s.
    const auto bests = probe_bests(relay);
    EXPECT_GE(bests.size(), 20u);  // 1.2 s at 20 a second, plus the first
    EXPECT_LE(bests.size(), 40u);
    ASSERT_FALSE(bests.empty());
    EXPECT_EQ(bests.front(), 0u);
    // Probes sent before the first reply is back carry 0 as well (a slow
    // first round trip, e.g. under a sanitizer); from then on the minimum.
    std::size_t measured = 1;
    while (measured < bests.size() && bests[measured] == 0) ++measured;
    EXPECT_LE(measured, 6u) << "the first reply comes back within a few probes";
    for (std::size_t i = measured; i < bests.size(); ++i) {
        EXPECT_GT(bests[i], 0u) << i;
        EXPECT_LT(bests[i], 125'000u) << "below 1 s: " << i;  // 8 µs ticks
        if (i > measured) {
            EXPECT_LE(bests[i], bests[i - 1]) << i;
        }
    }
    // Nothing but the lines of a good connection.
    for (const auto& line : log.starting_with(std::string(QUIC) + "|warning|"))
        EXPECT_THAT(line, HasSubstr("datagram loop ended"));
}

TEST(RelayConnection, ReceivesMapFormTimecode) {
    LogRecorder log;
    auto options = test::relay_options();
    options.form = relay_server::RecordForm::Map;
    options.fps = 30;
    options.start = Timecode{10, 0, 0, 0};
    options.close_after_s = 0.4;
    RelayUnderTest relay(options);
    Connection c;
    c.start("map", test::test_config("map", relay.port()));
    ASSERT_TRUE(c.wait_finished(3s));
    EXPECT_EQ(timecode_of(*c.latest).hours, 10);
    EXPECT_EQ(c.latest->fps.load(), 30);
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Idle);
    EXPECT_TRUE(log.contains(warn("datagram loop ended: read_datagram: closed by peer: bye")));
    EXPECT_TRUE(log.starting_with(warn("envelope decode")).empty());
    EXPECT_TRUE(log.starting_with(warn("timecode decode")).empty());
}

// The emulated network end to end: wall-clock envelopes through a base
// delay, heavy jitter and loss. Nothing leaves the relay sooner than the
// base delay after its frame began, later labels overtake earlier ones, and
// some never leave. The client counts every arrival and the labels that
// never came, keeps the relay's clock no earlier than the base delay allows,
// and its word never steps back although labels arrive out of order. How
// late beyond that depends on the machine: no upper bound is checked.
TEST(RelayConnection, TheEmulatedNetworkDelaysReordersAndDropsEnvelopes) {
    constexpr std::int64_t FPS = 25;
    constexpr double DELAY_US = 30'000;
    auto options = test::relay_options();
    options.start.reset();
    options.fps = FPS;
    options.close_after_s = 3.0;
    options.impairment.delay_ms = DELAY_US / 1e3;
    options.impairment.jitter = relay_server::ImpairmentSettings::Jitter::LogNormal;
    options.impairment.jitter_ms = 20;  // one in eight 40 ms or more above it: overtaken
    options.impairment.jitter_shape = 1;
    options.impairment.loss = 0.1;
    options.impairment.seed = 3;
    std::mutex mutex;
    std::vector<WallClockSend> departed;
    std::vector<RelayClockLine> heard;  // the cell's clock at each arrival
    std::vector<std::int64_t> words;    // the frames of each new word
    double wall_minus_process_us = 0;
    std::uint64_t datagrams = 0, lost = 0;
    {
        RelayUnderTest relay(options, {}, [&](const relay_server::TimecodeSending& s) {
            const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
            std::lock_guard lock(mutex);
            departed.push_back({s, now});
        });
        Connection c;
        c.start("tc", test::test_config("tc", relay.port()));
        std::uint64_t word = 0;
        while (c.finished.load() == 0) {
            RelayClockLine line;
            if (c.latest->load_relay_clock(line) && line.anchor_us != 0 &&
                (heard.empty() || heard.back().anchor_us != line.anchor_us))
                heard.push_back(line);
            const std::uint64_t w = c.latest->timecode_word.load(std::memory_order_acquire);
            // While fresh: a stale cell holds its last received time.
            if (w != word && line.anchor_us != 0 && process_micros() - line.anchor_us < 150'000) {
                word = w;
                words.push_back(frame_number(Timecode::from_word(w), FPS));
            }
            std::this_thread::sleep_for(200us);
        }
        datagrams = c.latest->counters.datagrams.load();
        lost = c.latest->counters.lost.load();
        // The wall clock against the process clock: the reading taken
        // between the closest pair of the process clock's.
        double closest = 1e18;
        for (int i = 0; i < 21; ++i) {
            const auto before = static_cast<double>(process_micros());
            const auto wall = std::chrono::system_clock::now().time_since_epoch();
            const auto after = static_cast<double>(process_micros());
            if (after - before >= closest) continue;
            closest = after - before;
            wall_minus_process_us = std::chrono::duration<double, std::micro>(wall).count() - (before + after) / 2;
        }
    }
    std::lock_guard lock(mutex);
    ASSERT_GE(departed.size(), 40u);

    // At the relay: each leaves the base delay after its frame began; some
    // leave before one sent earlier, some never.
    std::set<std::int64_t> departed_frames;
    std::size_t overtaking = 0;
    std::uint64_t last_n = 0;
    for (std::size_t i = 0; i < departed.size(); ++i) {
        const auto& d = departed[i];
        ASSERT_TRUE(d.sending.scheduled.has_value());
        const double late_us = static_cast<double>((d.sent_at - *d.sending.scheduled).count()) / 1e3;
        EXPECT_GE(late_us, DELAY_US - 1'000) << d.sending.n;
        departed_frames.insert(frame_number(d.sending.label, FPS));
        if (i > 0 && d.sending.n < last_n) ++overtaking;
        last_n = std::max(last_n, d.sending.n);
    }
    EXPECT_GT(overtaking, 0u);
    EXPECT_LT(departed.size(), last_n + 1) << "some lost";

    // At the client: no more than left the relay, and some labels missing.
    EXPECT_LE(datagrams, departed.size());
    EXPECT_GT(lost, 0u);
    // The clock at each arrival is never before the base delay allows.
    ASSERT_GE(heard.size(), departed.size() / 4);
    const double day_us = 86'400'000'000.0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const double arrival_of_day = std::fmod(static_cast<double>(heard[i].anchor_us) + wall_minus_process_us, day_us);
        double late_us = arrival_of_day - static_cast<double>(heard[i].relay_at_anchor_us);
        if (late_us < -day_us / 2) late_us += day_us;  // across midnight
        EXPECT_GE(late_us, DELAY_US - 1'000) << i;
    }
    // Overtaken labels never take the word back.
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::int64_t step = words[i] - words[i - 1];
        if (step < -FPS * 43'200) step += FPS * 86'400;  // across midnight
        EXPECT_GT(step, 0) << i;
    }
}

TEST(RelayConnection, SilentRelayEndsByIdleTimeout) {
    LogRecorder log;
    auto options = test::relay_options();
    options.idle_timeout_ms = 700;  // announced: the client's 30 s yields to it
    options.silent_after_s = 0.3;
    RelayUnderTest relay(options);
    Connection c;
    c.start("silent", test::test_config("silent", relay.port()));
    ASSERT_TRUE(relay.wait_for_event("silent 1", 2s));
    // Connected, probing, nothing coming back: the viewer does not end it.
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Connected);
    ASSERT_TRUE(c.wait_finished(3s));
    EXPECT_TRUE(log.contains(warn("datagram loop ended: read_datagram: timed out")));
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Idle);
}

TEST(RelayConnection, HandshakeFailuresLeaveStatusFailed) {
    const auto& pki = test::test_certificates();
    struct Case {
        const char* name;
        std::string cert, key, alpn;
        const char* expected;  // part of the description
    } cases[] = {
        {"unknown CA", pki.stranger_cert, pki.stranger_key, "orvane-quic-viewer/1.0", "issuer"},
        {"wrong host name", pki.other_host_cert, pki.other_host_key, "orvane-quic-viewer/1.0", "name in the certificate does not match"},
        {"not for servers", pki.client_only_cert, pki.client_only_key, "orvane-quic-viewer/1.0", "purpose"},
        {"other ALPN", pki.server_cert, pki.server_key, "h3", "application protocol"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LogRecorder log;
        auto options = test::relay_options();
        options.cert_file = k.cert;
        options.key_file = k.key;
        options.alpn = k.alpn;
        RelayUnderTest relay(options);
        Connection c;
        c.start("pki", test::test_config("pki", relay.port()));
        ASSERT_TRUE(c.wait_finished(3s));
        EXPECT_EQ(status_of(*c.latest), RelayStatus::Failed);
        const auto failures = log.starting_with(warn("connect failed: "));
        ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(log.lines());
        EXPECT_THAT(failures[0], HasSubstr(k.expected));
        EXPECT_FALSE(log.contains(info("connected to pki.relay.test")));
        EXPECT_EQ(c.latest->arrival_us.load(), 0u);
    }
}

TEST(RelayConnection, ConnectsToAnIpv6Relay) {
    LogRecorder log;
    auto options = test::relay_options("::1");
    options.close_after_s = 0.4;
    std::unique_ptr<RelayUnderTest> relay;
    try {
        relay = std::make_unique<RelayUnderTest>(options);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    Connection c;
    c.start("v6", test::test_config("v6", relay->port(), "::1"));
    ASSERT_TRUE(c.wait_finished(3s));
    EXPECT_TRUE(log.contains(info("connected to v6.relay.test")));
    EXPECT_NE(c.latest->arrival_us.load(), 0u);
    EXPECT_EQ(timecode_of(*c.latest).hours, 1);
    EXPECT_TRUE(relay->wait_for_event("accepted 1 from ::1", 100ms));

    // A name with both families, IPv6 listed first: the first address is
    // taken, and the socket follows its family.
    if (!test::private_hosts_active()) return;
    asio::io_context io;
    asio::ip::udp::resolver resolver(io);
    const auto results = resolver.resolve("dual.relay.test", "443", asio::ip::resolver_base::flags());
    ASSERT_GE(results.size(), 2u);
    if (!results.begin()->endpoint().address().is_v6()) GTEST_SKIP() << "this resolver lists IPv4 first";
    Connection d;
    d.start("dual", test::test_config("dual", relay->port()));
    ASSERT_TRUE(d.wait_finished(3s));
    EXPECT_TRUE(log.contains(info("connected to dual.relay.test")));
    EXPECT_NE(d.latest->arrival_us.load(), 0u);
}

TEST(RelayConnection, UnresolvableCodesFailAtResolution) {
    if (!test::private_hosts_active()) GTEST_SKIP() << test::private_hosts_problem();
    for (const std::string code : {"nobody", "has blank", "bad\x01"}) {
        SCOPED_TRACE(code);
        LogRecorder log;
        Connection c;
        c.start(code, test::test_config(code, 443));
        ASSERT_TRUE(c.wait_finished(3s));
        EXPECT_EQ(status_of(*c.latest), RelayStatus::Failed);
        const auto failures = log.starting_with(warn("DNS failed: "));
        ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(log.lines());
        EXPECT_EQ(failures[0], warn("DNS failed: Host not found (authoritative)"));
        EXPECT_TRUE(log.starting_with(std::string(QUIC) + "|info|").empty());
    }
}

// A client configuration that cannot be built ends the attempt without a
// line at INFO or above; the reason is there at DEBUG.
TEST(RelayConnection, UnbuildableConfigurationFailsSilentlyWithTheReasonAtDebug) {
    auto& quic_log = logging::quic_logger();
    const auto level = quic_log.level();
    quic_log.set_level(spdlog::level::debug);
    LogRecorder log;
    auto config = test::test_config("pki", 443);
    config.extra_ca_file = test::test_certificates().dir + "/missing-ca.pem";
    Connection c;
    c.start("pki", config);
    const bool finished = c.wait_finished(3s);
    quic_log.set_level(level);
    ASSERT_TRUE(finished);
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Failed);
    const auto lines = log.starting_with(std::string(QUIC) + "|");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_THAT(lines[0], StartsWith(std::string(QUIC) + "|debug|client configuration failed: cannot load CA file " +
                                     config.extra_ca_file + ": "));
}

TEST(RelayConnection, OddDatagramsAreLoggedOrIgnoredAndTheConnectionGoesOn) {
    LogRecorder log;
    auto options = test::relay_options();
    options.junk = true;
    options.send_timecode = false;
    RelayUnderTest relay(options);
    Connection c;
    c.start("junk", test::test_config("junk", relay.port()));
    ASSERT_TRUE(relay.wait_for_event("junk 1 sent", 3s));
    // The big envelope at the end of the junk decodes.
    ASSERT_TRUE(test::eventually([&] { return c.latest->arrival_us.load() != 0; }, 2s));
    EXPECT_EQ(format_timecode(timecode_of(*c.latest)), "10:20:30:00");
    EXPECT_TRUE(relay.events_starting_with("send failed").empty()) << ::testing::PrintToString(relay.events());

    // Exactly the two undecodable ones are logged.
    const auto envelope_faults = log.starting_with(warn("envelope decode: "));
    ASSERT_EQ(envelope_faults.size(), 1u);
    EXPECT_THAT(envelope_faults[0], StartsWith(warn("envelope decode: wrong msgpack marker")));
    EXPECT_TRUE(log.contains(warn("timecode decode: invalid length 3, expected struct TimecodePayload with 6 elements")));
    EXPECT_EQ(log.starting_with(warn("timecode decode: ")).size(), 1u);

    // And the connection is still up and probing.
    const auto probes = relay.events_starting_with("probe 1").size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Connected);
    EXPECT_GT(relay.events_starting_with("probe 1").size(), probes + 2);
    EXPECT_EQ(c.finished.load(), 0);
}

// QUIC datagram support is per direction: a relay that announces it takes
// none still sends timecode. The first probe cannot be sent, which ends the
// probe task and nothing else, without a word.
TEST(RelayConnection, AProbeThatCannotBeSentEndsOnlyTheProbeTask) {
    LogRecorder log;
    auto options = test::relay_options();
    options.refuse_datagrams = true;
    RelayUnderTest relay(options);
    Connection c;
    c.start("one", test::test_config("one", relay.port()));
    ASSERT_TRUE(test::eventually([&] { return status_of(*c.latest) == RelayStatus::Connected; }, 3s));
    ASSERT_TRUE(test::eventually([&] { return c.latest->arrival_us.load() != 0; }, 1s));
    const Timecode first = timecode_of(*c.latest);

    std::this_thread::sleep_for(1s);
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Connected);
    EXPECT_EQ(c.finished.load(), 0);
    const Timecode later = timecode_of(*c.latest);
    const auto frame_count = [](const Timecode& t) { return (t.minutes * 60 + t.seconds) * 25 + t.frames; };
    EXPECT_GE(frame_count(later) - frame_count(first), 15) << "timecode kept arriving";
    EXPECT_LT(process_micros() - c.latest->arrival_us.load(), 200'000u) << "and still arrives";

    EXPECT_TRUE(relay.events_starting_with("probe ").empty()) << ::testing::PrintToString(relay.events());
    EXPECT_TRUE(relay.events_starting_with("datagram ").empty()) << ::testing::PrintToString(relay.events());
    EXPECT_TRUE(log.starting_with(std::string(QUIC) + "|warning|").empty()) << ::testing::PrintToString(log.lines());
}

// Whoever ran an attempt learns how it ended: whether it was connected, and
// why it ended, in the words of the log line that reported the end.
TEST(RelayConnection, AnAttemptGivesHowItEnded) {
    const auto& pki = test::test_certificates();
    const std::string missing_ca = pki.dir + "/missing-ca.pem";
    struct Case {
        const char* name;
        const char* code;
        std::function<void(relay_server::RelayOptions&)> relay;  // none: no relay is started
        bool stop_relay_once_connected;
        std::string ca_file;  // empty: the test CA
        bool established;
        std::string reason;  // the whole reason, or with `reason_is_prefix` its start
        bool reason_is_prefix;
        const char* level;  // of the log line
    };
    const Case cases[] = {
        {"closed by the relay", "bye",
         [](auto& o) {
             o.close_after_s = 0.4;
             o.close_reason = "maintenance";
         },
         false, "", true, "datagram loop ended: read_datagram: closed by peer: maintenance", false, "warning"},
        {"the relay stopped", "silent", [](auto& o) { o.idle_timeout_ms = 700; }, true, "", true,
         "datagram loop ended: read_datagram: timed out", false, "warning"},
        {"a certificate from an unknown issuer", "pki",
         [&pki](auto& o) {
             o.cert_file = pki.stranger_cert;
             o.key_file = pki.stranger_key;
         },
         false, "", false, "connect failed: ", true, "warning"},
        {"an unbuildable configuration", "pki", {}, false, missing_ca, false,
         "client configuration failed: cannot load CA file " + missing_ca + ": ", true, "debug"},
    };
    // The last case's line is at DEBUG; the level is put back however the test ends.
    struct QuicAtDebug {
        spdlog::level::level_enum saved = logging::quic_logger().level();
        QuicAtDebug() { logging::quic_logger().set_level(spdlog::level::debug); }
        ~QuicAtDebug() { logging::quic_logger().set_level(saved); }
    } at_debug;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LogRecorder log;
        std::unique_ptr<RelayUnderTest> relay;
        if (k.relay) {
            auto options = test::relay_options();
            k.relay(options);
            relay = std::make_unique<RelayUnderTest>(options);
        }
        auto config = test::test_config(k.code, relay ? relay->port() : 443);
        if (!k.ca_file.empty()) config.extra_ca_file = k.ca_file;
        Connection c;
        c.start(k.code, config);
        if (k.stop_relay_once_connected) {
            ASSERT_TRUE(test::eventually([&] { return status_of(*c.latest) == RelayStatus::Connected; }, 3s));
            relay.reset();
        }
        ASSERT_TRUE(c.wait_finished(5s));
        EXPECT_EQ(c.end.established, k.established);
        if (k.reason_is_prefix) {
            EXPECT_THAT(c.end.reason, StartsWith(k.reason));
            EXPECT_GT(c.end.reason.size(), k.reason.size()) << "with the details after it";
        } else {
            EXPECT_EQ(c.end.reason, k.reason);
        }
        EXPECT_TRUE(log.contains(std::string(QUIC) + "|" + k.level + "|" + c.end.reason))
            << ::testing::PrintToString(log.lines());
    }
}

TEST(RelayConnection, TwoConnectionsAtOnceBothWriteTheCell) {
    auto first = test::relay_options();
    first.start = Timecode{1, 0, 0, 0};
    first.close_after_s = 0.8;
    auto second = test::relay_options();
    second.start = Timecode{2, 0, 0, 0};
    second.close_after_s = 0.8;
    RelayUnderTest relay_one(first), relay_two(second);

    Connection c;  // one runtime, one cell, two tasks
    c.start("one", test::test_config("one", relay_one.port()));
    auto config_two = test::test_config("two", relay_two.port());
    c.runtime.spawn([](std::shared_ptr<LatestTimecode> latest, RelayConfig config,
                       std::atomic<int>& finished) -> asio::awaitable<void> {
        co_await run_relay_connection("two", std::move(latest), std::move(config));
        ++finished;
    }(c.latest, config_two, c.finished));

    // Both write; the cell's clock stays with the one it has, as the other's
    // labels never agree with it for long, instead of flipping between them.
    std::set<int> hours_seen;
    while (c.finished.load() == 0) {
        if (c.latest->arrival_us.load() != 0) hours_seen.insert(timecode_of(*c.latest).hours);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(hours_seen.size(), 1u);
    EXPECT_GT(c.latest->counters.datagrams.load(), 25u) << "from both: 0.8 s at 25 a second each";
    ASSERT_TRUE(c.wait_finished(3s, 2));
    EXPECT_FALSE(relay_one.events_starting_with("probe 1").empty());
    EXPECT_FALSE(relay_two.events_starting_with("probe 1").empty());
    EXPECT_EQ(status_of(*c.latest), RelayStatus::Idle);
}

}  // namespace
}  // namespace riduridiz
