/*
 * Routes the registry's loggers into one shared fan-out sink, kept with the level filter in a
 * registry built on first use. A record passes its logger's own level, then reaches whatever sinks
 * the fan-out holds. The install functions add a console sink, read the filter from the
 * environment and apply it to the loggers that exist; logger_for applies the stored filter to
 * loggers made later. The registry's mutex guards the filter, the installed flag and the extra
 * loggers, while the fan-out sink does its own locking.
 */
#include "core/logging.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace riduridiz::logging {

namespace {

// All program loggers write into one fan-out sink so that a sink added once
// (standard output, or a test's capture) sees every target.
struct Registry {
    // Declared before the loggers because members initialise in order and make() hands this sink
    // to them.
    std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::logger> main = make(TARGET_MAIN);
    std::shared_ptr<spdlog::logger> quic = make(TARGET_QUIC);
    std::shared_ptr<spdlog::logger> settings = make(TARGET_SETTINGS);
    std::mutex mutex;
    bool installed = false;
    LevelFilter filter;
    // Loggers for other targets (libraries' records), made on first use.
    std::vector<std::shared_ptr<spdlog::logger>> others;

    std::shared_ptr<spdlog::logger> make(std::string_view name) {
        auto logger = std::make_shared<spdlog::logger>(std::string(name), fanout);
        logger->set_level(spdlog::level::info);
        return logger;
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative char values, hence the unsigned parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    using L = spdlog::level::level_enum;
    if (lower == "trace") return L::trace;
    if (lower == "debug") return L::debug;
    if (lower == "info") return L::info;
    if (lower == "warn" || lower == "warning") return L::warn;
    if (lower == "error" || lower == "err") return L::err;
    if (lower == "critical") return L::critical;
    if (lower == "off") return L::off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// The first match wins: with "a=debug,a=warn", target "a" logs at debug. Names must match in full,
// so an entry for "a" does not reach "a::b".
spdlog::level::level_enum LevelFilter::level_for(std::string_view target) const {
    for (const auto& [name, level] : targets)
        if (name == target) return level;
    return default_level;
}

// Splits at commas: an item with "=" sets a target, one without sets the default, and the last
// default wins. "info, x=debug" gives default info and x at debug. One bad item rejects the whole
// directive, including the empty item after a trailing comma, as in "info,".
std::optional<LevelFilter> parse_level_filter(std::string_view directive) {
    LevelFilter filter;
    directive = trim(directive);
    // Checked before the loop, which would reject an empty item as an unknown level.
    if (directive.empty()) return filter;
    while (true) {
        const auto comma = directive.find(',');
        // Without a comma, `comma` is npos and substr takes all that remains.
        const std::string_view item = trim(directive.substr(0, comma));
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(item);
            if (!level) return std::nullopt;
            filter.default_level = *level;
        } else {
            const std::string_view name = trim(item.substr(0, eq));
            auto level = parse_level(trim(item.substr(eq + 1)));
            if (name.empty() || !level) return std::nullopt;
            filter.targets.emplace_back(std::string(name), *level);
        }
        if (comma == std::string_view::npos) break;
        directive.remove_prefix(comma + 1);
    }
    return filter;
}

LevelFilter level_filter_from_environment() {
    const char* value = std::getenv(FILTER_VARIABLE);
    if (value == nullptr) return LevelFilter{};
    return parse_level_filter(value).value_or(LevelFilter{});
}

namespace {

// Every line: UTC timestamp, level (coloured where the sink colours), target, message.
constexpr const char* LINE_PATTERN = "%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v";

// Adds the sink made by make_sink and applies the filter, once per process.
template <class MakeSink>
bool install_sink(MakeSink make_sink) {
    try {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // A second install succeeds without changing anything, even when it asks for the other
        // stream.
        if (r.installed) return true;

        spdlog::sink_ptr out = make_sink();
        // Set on this sink alone, so sinks added through add_sink keep their own format.
        out->set_formatter(std::make_unique<spdlog::pattern_formatter>(LINE_PATTERN, spdlog::pattern_time_type::utc));
        r.fanout->add_sink(out);

        r.filter = level_filter_from_environment();
        for (auto* logger : {r.main.get(), r.quic.get(), r.settings.get()}) {
            logger->set_level(r.filter.level_for(logger->name()));
            logger->flush_on(spdlog::level::trace);  // one line, one flush: readers use pipes
        }
        // Loggers made before installation were levelled by the default filter, so bring them in
        // line with the one just read.
        for (const auto& logger : r.others) {
            logger->set_level(r.filter.level_for(logger->name()));
            logger->flush_on(spdlog::level::trace);
        }
        r.installed = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool install() {
    return install_sink([]() -> spdlog::sink_ptr {
        const char* no_color = std::getenv("NO_COLOR");
        // NO_COLOR set to an empty string counts as unset.
        const bool colour = no_color == nullptr || *no_color == '\0';
#ifdef _WIN32
        // Windows colours go through WriteConsole, which writes nothing to a
        // pipe or a file: colour only when standard output is a console.
        const auto forced_colour = spdlog::color_mode::automatic;
#else
        // Colour codes are written even into a pipe or file here; NO_COLOR turns them off.
        const auto forced_colour = spdlog::color_mode::always;
#endif
        return std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? forced_colour
                                                                            : spdlog::color_mode::never);
    });
}

bool install_on_standard_error() {
    return install_sink([]() -> spdlog::sink_ptr { return std::make_shared<spdlog::sinks::stderr_sink_mt>(); });
}

spdlog::logger& main_logger() { return *registry().main; }
spdlog::logger& quic_logger() { return *registry().quic; }
spdlog::logger& settings_logger() { return *registry().settings; }

std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    Registry& r = registry();
    // The three fixed loggers are not replaced after the registry is built, so they are returned
    // without taking the lock.
    if (target == TARGET_QUIC) return r.quic;
    if (target == TARGET_SETTINGS) return r.settings;
    if (target == TARGET_MAIN) return r.main;
    // Held through both lookup and insertion, so two threads asking for the same new target get
    // one logger.
    std::lock_guard lock(r.mutex);
    for (const auto& logger : r.others)
        if (logger->name() == target) return logger;
    auto logger = r.make(target);
    logger->set_level(r.filter.level_for(target));
    if (r.installed) logger->flush_on(spdlog::level::trace);
    r.others.push_back(logger);
    return logger;
}

void flush() { registry().fanout->flush(); }

void add_sink(const spdlog::sink_ptr& sink) { registry().fanout->add_sink(sink); }
void remove_sink(const spdlog::sink_ptr& sink) { registry().fanout->remove_sink(sink); }

}  // namespace riduridiz::logging
