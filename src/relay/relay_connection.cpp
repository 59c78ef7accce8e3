#include "relay/relay_connection.h"

#include <utility>
#include <variant>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/common.h>

#include "core/logging.h"
#include "core/result.h"
#include "relay/quic/quic_client.h"
#include "relay/round_trip_filter.h"
#include "relay/round_trip_probe.h"
#include "relay/wire/wire_format.h"
#include "timecode/timecode_ticker.h"

namespace riduridiz {

namespace {

constexpr std::uint64_t CLOSE_CODE = 0;
constexpr std::string_view CLOSE_REASON = "bye";

void set_status(LatestTimecode& latest, RelayStatus status) {
    latest.status.store(status, std::memory_order_relaxed);
}

// The resolver's answer: the addresses in its order, or its error text.
using Resolution = Result<std::vector<asio::ip::udp::endpoint>, std::string>;

asio::awaitable<Resolution> resolve(const RelayConfig& config, const std::string& host) {
    for (const auto& fixed : config.fixed_addresses) {
        if (fixed.host != host) continue;
        asio::error_code ec;
        const auto address = asio::ip::make_address(fixed.address, ec);
        if (ec) co_return Failure(ec.message());
        co_return std::vector{asio::ip::udp::endpoint(address, config.port)};
    }
    asio::ip::udp::resolver resolver(co_await asio::this_coro::executor);
    // No flags: every address the system knows, in its order (AI_ADDRCONFIG
    // would hide ::1 on hosts with only loopback IPv6).
    asio::error_code ec;
    const auto results = co_await resolver.async_resolve(host, std::to_string(config.port),
                                                         asio::ip::resolver_base::flags(),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Failure(ec.message());
    std::vector<asio::ip::udp::endpoint> endpoints;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    co_return endpoints;
}

void handle_datagram(std::span<const std::uint8_t> datagram, RoundTripFilter& filter, LatestTimecode& latest,
                     TimecodeTicker* ticker) {
    auto& log = logging::quic_logger();
    const wire::Datagram kind = wire::classify_datagram(datagram);
    if (const auto* reply = std::get_if<wire::ProbeReply>(&kind)) {
        filter.add_sample(reply->ticks24());  // under the strand, the filter's lock
        return;
    }
    const auto* body = std::get_if<wire::EnvelopeBody>(&kind);
    if (body == nullptr) return;  // ignored: empty, other tag, short probe reply

    const auto envelope = wire::decode_envelope(body->bytes);
    if (!envelope) {
        log.warn("envelope decode: {}", envelope.error().message);
        return;
    }
    if (!envelope->is_timecode()) return;
    const auto payload = wire::decode_timecode_payload(std::span<const std::uint8_t>(envelope->data));
    if (!payload) {
        log.warn("timecode decode: {}", payload.error().message);
        return;
    }
    latest.record_received(payload->hour, payload->minute, payload->second, payload->frame, payload->fps);
    // The ticker takes the arrival up at the step a step every 4 ms would.
    if (ticker != nullptr) ticker->arrival_recorded();
}

using Connection = std::shared_ptr<quic::QuicClientConnection>;

// Why no connection came about: the log line (its level and text) and the
// half-made connection to close, once connect() has been tried.
struct SetupFailure {
    spdlog::level::level_enum level;
    std::string message;
    Connection to_close;
};

template <class... Args>
Failure<SetupFailure> setup_failure(spdlog::level::level_enum level, fmt::format_string<Args...> format,
                                    Args&&... args) {
    return Failure(SetupFailure{level, fmt::format(format, std::forward<Args>(args)...), nullptr});
}

// Resolves the relay's host, opens the endpoint and completes the handshake.
asio::awaitable<Result<Connection, SetupFailure>> establish(const std::string& host, const RelayConfig& config,
                                                           quic::Strand strand) {
    using spdlog::level::debug, spdlog::level::warn, spdlog::level::err;
    const Resolution resolution = co_await resolve(config, host);
    if (!resolution) co_return setup_failure(warn, "DNS failed: {}", resolution.error());
    // Silent above DEBUG; the reason is there for diagnosis.
    if (resolution->empty()) co_return setup_failure(debug, "no address for {}", host);
    // The first address in the resolver's order, whatever its family; the
    // socket is bound to that family's any-address.
    const asio::ip::udp::endpoint remote = resolution->front();

    auto connection = quic::QuicClientConnection::create(strand);
    if (auto opened = connection->open(remote.protocol()); !opened)
        co_return setup_failure(err, "endpoint create failed: {}", opened.error());
    if (auto configured = connection->configure(config.extra_ca_file); !configured)
        co_return setup_failure(debug, "client configuration failed: {}", configured.error());
    // From connect() on, a failure closes the connection too.
    auto closing = [&](Failure<SetupFailure> failure) {
        failure.error().to_close = connection;
        return failure;
    };
    if (auto connected = connection->connect(remote, host); !connected)
        co_return closing(setup_failure(warn, "connect setup failed: {}", connected.error()));
    if (auto handshake = co_await connection->handshake(); !handshake)
        co_return closing(setup_failure(warn, "connect failed: {}", handshake.error()));
    co_return connection;
}

// When anything last came back on a connection, and whether the silence
// watch closed it. Strand only.
struct Hearing {
    asio::steady_timer::time_point last_heard = asio::steady_timer::clock_type::now();
    bool silenced = false;
    bool stopped = false;
    asio::steady_timer* timer = nullptr;
};

// Closes the connection once nothing has come back for `limit`. Wakes once
// per limit while datagrams come, not once per datagram.
asio::awaitable<void> watch_silence(Connection connection, std::shared_ptr<Hearing> hearing,
                                    std::chrono::milliseconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    hearing->timer = &timer;
    struct Detach {
        Hearing& h;
        ~Detach() { h.timer = nullptr; }
    } detach{*hearing};
    while (!hearing->stopped) {
        timer.expires_at(hearing->last_heard + limit);
        asio::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (hearing->stopped) break;
        if (asio::steady_timer::clock_type::now() - hearing->last_heard < limit) continue;
        hearing->silenced = true;
        connection->close(CLOSE_CODE, CLOSE_REASON);
        break;
    }
}

asio::awaitable<RelayConnectionEnd> connection_task(std::string code, std::shared_ptr<LatestTimecode> latest,
                                                    RelayConfig config, std::shared_ptr<TimecodeTicker> ticker,
                                                    RelayAttemptOptions options, quic::Strand strand) {
    auto& log = logging::quic_logger();
    set_status(*latest, RelayStatus::Connecting);

    const std::string host = code + "." + config.relay_domain;
    auto established = co_await establish(host, config, strand);
    if (!established) {
        const SetupFailure& failure = established.error();
        log.log(failure.level, "{}", failure.message);
        if (failure.to_close) failure.to_close->close(CLOSE_CODE, CLOSE_REASON);
        set_status(*latest, RelayStatus::Failed);
        co_return RelayConnectionEnd{false, failure.message};
    }
    const Connection connection = std::move(*established);
    set_status(*latest, RelayStatus::Connected);
    log.info("connected to {}", host);
    if (options.on_established) options.on_established();

    auto filter = std::make_shared<RoundTripFilter>();
    auto probe = std::make_shared<ProbeHandle>();
    asio::co_spawn(strand, run_round_trip_probe(connection, filter, probe), asio::detached);

    // The datagram loop: each datagram is handled completely, in arrival
    // order, on this strand, where its packet is read; this task waits for
    // the connection's end.
    auto hearing = std::make_shared<Hearing>();
    connection->set_datagram_handler([filter, latest, ticker, hearing](std::span<const std::uint8_t> datagram) {
        hearing->last_heard = asio::steady_timer::clock_type::now();
        handle_datagram(datagram, *filter, *latest, ticker.get());
    });
    if (options.silence_limit.count() > 0)
        asio::co_spawn(strand, watch_silence(connection, hearing, options.silence_limit), asio::detached);
    const std::string ended = co_await connection->wait_ended();
    const RelayConnectionEnd end{true, hearing->silenced ? "datagram loop ended: " + relay_silence_reason(options.silence_limit)
                                                         : "datagram loop ended: read_datagram: " + ended};
    connection->set_datagram_handler({});
    log.warn("{}", end.reason);
    probe->abort();
    hearing->stopped = true;
    if (hearing->timer != nullptr) hearing->timer->cancel();
    connection->close(CLOSE_CODE, CLOSE_REASON);  // connection and endpoint together
    set_status(*latest, RelayStatus::Idle);
    co_return end;
}

}  // namespace

std::string relay_silence_reason(std::chrono::milliseconds limit) {
    return fmt::format("nothing came back for {} ms", limit.count());
}

asio::awaitable<RelayConnectionEnd> relay_connection_attempt(std::string code, std::shared_ptr<LatestTimecode> latest,
                                                             RelayConfig config, std::shared_ptr<TimecodeTicker> ticker,
                                                             RelayAttemptOptions options) {
    // Everything of one connection (the QUIC state, this task's steps and the
    // probe task) runs on one strand, so the two worker threads never touch
    // the connection at the same time.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, connection_task(std::move(code), std::move(latest), std::move(config),
                                                              std::move(ticker), std::move(options), strand),
                                      asio::use_awaitable);
}

asio::awaitable<void> run_relay_connection(std::string code, std::shared_ptr<LatestTimecode> latest,
                                           RelayConfig config, std::shared_ptr<TimecodeTicker> ticker) {
    co_await relay_connection_attempt(std::move(code), std::move(latest), std::move(config), std::move(ticker));
}

}  // namespace riduridiz
