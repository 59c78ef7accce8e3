/*
 * Checks logging at two levels: inside the test process, by parsing filter texts and attaching a
 * capturing sink, and from outside, by starting a probe program and reading what it prints. The
 * probe writes a debug, an info and a warn record to each of three targets, so the expected line
 * counts follow from the filter alone. The fixture passes the filter and colour settings through
 * environment variables, which it sets or clears before each start so that no run inherits those
 * of the one before.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "core/logging.h"
#include "run_process.h"

namespace riduridiz {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(LevelFilter, ParsesDirectivesAndRejectsGarbage) {
    using L = spdlog::level::level_enum;
    // A bare level sets the default and target=level overrides it for that target:
    // "info,OrvaneRiduridiz::quic=trace" leaves main at info and puts quic at trace. Names match
    // whole, not by prefix, so "OrvaneRiduridiz=error" leaves quic at the default info. One bad
    // directive rejects the entire text, as "info,=debug" shows.
    const struct {
        const char* text;
        bool ok;
        L main;
        L quic;
    } cases[] = {
        {"", true, L::info, L::info},
        {"debug", true, L::debug, L::debug},
        {"WARN", true, L::warn, L::warn},
        {"info,OrvaneRiduridiz::quic=trace", true, L::info, L::trace},
        {"OrvaneRiduridiz=error", true, L::err, L::info},
        {"off", true, L::off, L::off},
        {"verbose", false, L::info, L::info},
        {"info,=debug", false, L::info, L::info},
        {"OrvaneRiduridiz::quic=loud", false, L::info, L::info},
    };
    for (const auto& c : cases) {
        const auto filter = logging::parse_level_filter(c.text);
        ASSERT_EQ(filter.has_value(), c.ok) << c.text;
        // The levels listed for rejected texts are placeholders and are not compared.
        if (!filter) continue;
        EXPECT_EQ(filter->level_for(logging::TARGET_MAIN), c.main) << c.text;
        EXPECT_EQ(filter->level_for(logging::TARGET_QUIC), c.quic) << c.text;
    }
}

// One added sink must receive records from loggers obtained in different ways, including one
// created by name on demand. Asking for the same name twice has to return the same logger object.
TEST(Logging, SinksAddedByTestsSeeEveryTarget) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    sink->set_pattern("%n|%l|%v");
    logging::add_sink(sink);
    logging::quic_logger().info("connected to {}", "demo.relay");
    logging::settings_logger().warn("settings save failed: {}", "disk full");
    logging::logger_for("qt.scenegraph")->info("library record {}", 7);
    EXPECT_EQ(logging::logger_for("qt.scenegraph"), logging::logger_for("qt.scenegraph"));
    // The sink writes to a local stream by reference, so it has to be detached before that stream
    // goes out of scope. The record logged next proves that the removal took effect.
    logging::remove_sink(sink);
    logging::main_logger().info("not captured: {}", 1);
    EXPECT_EQ(captured.str(),
              "OrvaneRiduridiz::quic|info|connected to demo.relay\n"
              "OrvaneRiduridiz::settings|warning|settings save failed: disk full\n"
              "qt.scenegraph|info|library record 7\n");
}

// The real process: one line per record with a UTC timestamp, the level,
// the target and the message; the filter from SPDLOG_LEVEL.
class LoggingProcess : public ::testing::Test {
protected:
    std::string run(const char* level, const char* no_color) { return run_probe(level, no_color, {}).out; }
    // A null level or no_color removes the variable, which is a different case from setting it to
    // an empty string. The arguments come by value because the program path is inserted in front
    // of them.
    test::ProcessResult run_probe(const char* level, const char* no_color, std::vector<std::string> args) {
        level ? ::setenv("SPDLOG_LEVEL", level, 1) : ::unsetenv("SPDLOG_LEVEL");
        no_color ? ::setenv("NO_COLOR", no_color, 1) : ::unsetenv("NO_COLOR");
        args.insert(args.begin(), test::path_from_environment("LOGGING_PROBE"));
        auto r = test::run_process(args);
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r;
    }
};

TEST_F(LoggingProcess, DefaultFilterIsInfoAndLinesAreComplete) {
    // Unset and unparsable filters must all behave like info. The cast gives the list a single
    // element type; a plain nullptr beside string literals would not deduce.
    for (const char* level : {static_cast<const char*>(nullptr), "not-a-level", "info,broken"}) {
        const std::string out = run(level, "1");
        EXPECT_THAT(out, Not(HasSubstr("debug record"))) << (level ? level : "unset");
        EXPECT_THAT(out, HasSubstr("info record: 2"));
        std::istringstream lines(out);
        std::string line;
        int count = 0;
        // The level column uses spdlog's own word "warning", while the message carries the probe's
        // "warn". The match covers the full line, so a colour sequence would fail it; hence
        // NO_COLOR is set to "1" for these runs.
        const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (info|warning) OrvaneRiduridiz(::quic|::settings)?: (info|warn) record: \d$)");
        while (std::getline(lines, line)) {
            EXPECT_TRUE(std::regex_match(line, shape)) << line;
            ++count;
        }
        // Three targets with two records each, info and warn, make 6.
        EXPECT_EQ(count, 6);
    }
}

TEST_F(LoggingProcess, DirectivesAndColour) {
    const std::string debug = run("debug", "1");
    EXPECT_THAT(debug, HasSubstr("OrvaneRiduridiz::settings: debug record: 1"));
    EXPECT_EQ(debug.find('\x1b'), std::string::npos);

    const std::string quic_only = run("off,OrvaneRiduridiz::quic=warn", "1");
    // With a space before and a colon and space after, this finds the main target only; the other
    // names continue with "::".
    EXPECT_EQ(quic_only.find(" OrvaneRiduridiz: "), std::string::npos);
    EXPECT_EQ(quic_only.find("::settings"), std::string::npos);
    EXPECT_THAT(quic_only, HasSubstr("OrvaneRiduridiz::quic: warn record: 3"));

    // Colour is on by default, even though the output is captured here.
    EXPECT_THAT(run(nullptr, nullptr), HasSubstr("\x1b["));
    EXPECT_THAT(run(nullptr, ""), HasSubstr("\x1b[")) << "an empty NO_COLOR keeps colour";
}

// Installed on standard error, as the bridge does: the same lines and
// filter there, never coloured, and nothing on standard output.
TEST_F(LoggingProcess, OnStandardErrorTheSameLinesWithoutColour) {
    const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (debug|info|warning) OrvaneRiduridiz(::quic|::settings)?: (debug|info|warn) record: \d$)");
    struct Case {
        const char* level;
        std::size_t lines;
    };
    // Without a filter 3 targets print 2 records each, which is 6; debug adds one per target for
    // 9; the last filter leaves only the warn record of quic. NO_COLOR stays unset, so the missing
    // colour comes from the way logging was installed.
    for (const Case k : {Case{nullptr, 6}, Case{"debug", 9}, Case{"off,OrvaneRiduridiz::quic=warn", 1}}) {
        SCOPED_TRACE(k.level ? k.level : "unset");
        const auto r = run_probe(k.level, nullptr, {"--standard-error"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        std::istringstream lines(r.err);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, shape)) << line;
        EXPECT_EQ(count, k.lines);
    }
    EXPECT_THAT(run_probe("off,OrvaneRiduridiz::quic=warn", nullptr, {"--standard-error"}).err,
                HasSubstr(" warning OrvaneRiduridiz::quic: warn record: 3\n"));
    ::unsetenv("SPDLOG_LEVEL");
}

}  // namespace
}  // namespace riduridiz
