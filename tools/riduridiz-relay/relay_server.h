// The local test relay: a QUIC server on ngtcp2 + GnuTLS that speaks the
// relay service's datagram formats. Runs on one io_context that a single
// thread drives. Reports one line per event through the event callback.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <gnutls/gnutls.h>

#include "relay_options.h"
#include "timecode/timecode.h"
#include "timecode_envelopes.h"

namespace riduridiz::relay_server {

using EventSink = std::function<void(std::string_view line)>;

// One timecode envelope about to go out, for tests.
struct TimecodeSending {
    std::uint64_t n = 0;       // the envelope's number on its connection
    Timecode label;            // the timecode it carries
    // Wall-clock mode: the instant the send was scheduled for, a frame
    // boundary of the time of day (or of the --rate grid); the label is the
    // frame that begins there. With --clock-ppm or --cue, the time of day by
    // the relay's own clock. Nothing in --start mode.
    std::optional<WallTime> scheduled;
};

class RelayServer {
public:
    RelayServer(asio::io_context& io, RelayOptions options, EventSink events);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Loads the certificate, binds the socket and starts receiving; reports
    // "listening on ADDRESS:PORT". False and error_out on failure.
    bool start(std::string& error_out);
    // Drops every connection without a word and closes the socket. Call on
    // the io_context's thread (or after it stopped).
    void stop();

    asio::ip::udp::endpoint local_endpoint() const { return local_; }

    // Called on the relay's thread right before the packet holding the n-th
    // timecode envelope of a connection goes to the socket (benchmarks stamp
    // send times with it: the stamp is never later than the arrival). Through
    // the emulated network: when the envelope leaves, lost ones never.
    void on_timecode_sending(std::function<void(std::uint64_t n)> hook) { timecode_sending_ = std::move(hook); }
    // The same moment with the envelope's label and schedule.
    void on_timecode_sending_details(std::function<void(const TimecodeSending&)> hook) {
        timecode_sending_detail_ = std::move(hook);
    }

    class Connection;

private:
    friend class Connection;
    void receive();
    void on_packet(const std::uint8_t* data, std::size_t size);
    void send(const asio::ip::udp::endpoint& to, const std::uint8_t* data, std::size_t size);
    void forget(const asio::ip::udp::endpoint& remote);
    void event(const std::string& line);

    asio::io_context& io_;
    RelayOptions options_;
    EventSink events_;
    std::function<void(std::uint64_t)> timecode_sending_;
    std::function<void(const TimecodeSending&)> timecode_sending_detail_;
    asio::ip::udp::socket socket_;
    asio::ip::udp::endpoint local_;
    asio::ip::udp::endpoint from_;
    std::vector<std::uint8_t> buffer_;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    std::map<asio::ip::udp::endpoint, std::shared_ptr<Connection>> connections_;
    unsigned next_id_ = 1;
    bool stopped_ = false;
};

}  // namespace riduridiz::relay_server
