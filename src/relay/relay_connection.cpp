#include "relay/relay_connection.h"

#include <optional>
#include <variant>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/logging.h"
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
using Resolution = std::variant<std::vector<asio::ip::udp::endpoint>, std::string>;

asio::awaitable<Resolution> resolve(const RelayConfig& config, const std::string& host) {
    for (const auto& fixed : config.fixed_addresses) {
        if (fixed.host != host) continue;
        asio::error_code ec;
        const auto address = asio::ip::make_address(fixed.address, ec);
        if (ec) co_return Resolution(ec.message());
        co_return Resolution(std::vector{asio::ip::udp::endpoint(address, config.port)});
    }
    asio::ip::udp::resolver resolver(co_await asio::this_coro::executor);
    // No flags: every address the system knows, in its order (AI_ADDRCONFIG
    // would hide ::1 on hosts with only loopback IPv6).
    asio::error_code ec;
    const auto results = co_await resolver.async_resolve(host, std::to_string(config.port),
                                                         asio::ip::resolver_base::flags(),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Resolution(ec.message());
    std::vector<asio::ip::udp::endpoint> endpoints;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    co_return Resolution(std::move(endpoints));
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
        log.warn("envelope decode: {}", envelope.error().text);
        return;
    }
    if (!envelope->is_timecode()) return;
    const auto payload = wire::decode_timecode_payload(std::span<const std::uint8_t>(envelope->data));
    if (!payload) {
        log.warn("timecode decode: {}", payload.error().text);
        return;
    }
    latest.record_received(payload->hour, payload->minute, payload->second, payload->frame, payload->fps);
    // The ticker takes the arrival up at the step a step every 4 ms would.
    if (ticker != nullptr) ticker->arrival_recorded();
}

asio::awaitable<void> connection_task(std::string code, std::shared_ptr<LatestTimecode> latest, RelayConfig config,
                                      std::shared_ptr<TimecodeTicker> ticker, quic::Strand strand) {
    auto& log = logging::quic_logger();
    set_status(*latest, RelayStatus::Connecting);

    const std::string host = code + "." + config.relay_domain;
    const Resolution resolution = co_await resolve(config, host);
    if (const auto* error = std::get_if<std::string>(&resolution)) {
        log.warn("DNS failed: {}", *error);
        set_status(*latest, RelayStatus::Failed);
        co_return;
    }
    const auto& addresses = std::get<0>(resolution);
    if (addresses.empty()) {
        // Silent above DEBUG; the reason is there for diagnosis.
        log.debug("no address for {}", host);
        set_status(*latest, RelayStatus::Failed);
        co_return;
    }
    // The first address in the resolver's order, whatever its family; the
    // socket is bound to that family's any-address.
    const asio::ip::udp::endpoint remote = addresses.front();

    auto connection = quic::QuicClientConnection::create(strand);
    if (auto endpoint_error = connection->open(remote.protocol())) {
        log.error("endpoint create failed: {}", *endpoint_error);
        set_status(*latest, RelayStatus::Failed);
        co_return;
    }
    if (auto config_error = connection->configure(config.extra_ca_file)) {
        log.debug("client configuration failed: {}", *config_error);
        set_status(*latest, RelayStatus::Failed);
        co_return;
    }
    if (auto setup_error = connection->connect(remote, host)) {
        log.warn("connect setup failed: {}", *setup_error);
        connection->close(CLOSE_CODE, CLOSE_REASON);
        set_status(*latest, RelayStatus::Failed);
        co_return;
    }
    if (auto handshake_error = co_await connection->handshake()) {
        log.warn("connect failed: {}", *handshake_error);
        connection->close(CLOSE_CODE, CLOSE_REASON);
        set_status(*latest, RelayStatus::Failed);
        co_return;
    }
    set_status(*latest, RelayStatus::Connected);
    log.info("connected to {}", host);

    auto filter = std::make_shared<RoundTripFilter>();
    auto probe = std::make_shared<ProbeHandle>();
    asio::co_spawn(strand, run_round_trip_probe(connection, filter, probe), asio::detached);

    // The datagram loop: each datagram is handled completely, in arrival
    // order, on this strand, where its packet is read; this task waits for
    // the connection's end.
    connection->set_datagram_handler([filter, latest, ticker](std::span<const std::uint8_t> datagram) {
        handle_datagram(datagram, *filter, *latest, ticker.get());
    });
    const std::string reason = "read_datagram: " + co_await connection->wait_ended();
    connection->set_datagram_handler({});
    log.warn("datagram loop ended: {}", reason);
    probe->abort();
    connection->close(CLOSE_CODE, CLOSE_REASON);  // connection and endpoint together
    set_status(*latest, RelayStatus::Idle);
}

}  // namespace

asio::awaitable<void> run_relay_connection(std::string code, std::shared_ptr<LatestTimecode> latest,
                                           RelayConfig config, std::shared_ptr<TimecodeTicker> ticker) {
    // Everything of one connection (the QUIC state, this task's steps and the
    // probe task) runs on one strand, so the two worker threads never touch
    // the connection at the same time.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_await asio::co_spawn(strand, connection_task(std::move(code), std::move(latest), std::move(config),
                                                            std::move(ticker), strand),
                            asio::use_awaitable);
}

}  // namespace riduridiz
