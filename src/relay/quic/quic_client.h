// One client-side QUIC connection that carries datagrams only: its own UDP
// socket, ngtcp2 state, TLS session and expiry timer. Received datagrams go
// to a handler as their packet is read. Every member runs on the strand
// given at creation; callers must be on that strand too (the relay
// connection and its probe task are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <ngtcp2/ngtcp2.h>

#include "core/result.h"
#include "relay/quic/connection_core.h"
#include "relay/quic/early_datagrams.h"
#include "relay/quic/tls_client.h"

namespace riduridiz::quic {

using Strand = asio::strand<asio::any_io_executor>;

inline constexpr ngtcp2_duration IDLE_TIMEOUT = 30 * NGTCP2_SECONDS;

// Takes one received datagram, on the connection's strand, while the packet
// that carried it is being read. It must not call back into the connection.
using DatagramHandler = std::function<void(std::span<const std::uint8_t>)>;

// What a set-up step (open, configure, connect, handshake) gives: success,
// or the description of the failure, the text the log shows.
using StepResult = Result<void, std::string>;

class QuicClientConnection : public ConnectionCore, public std::enable_shared_from_this<QuicClientConnection> {
public:
    static std::shared_ptr<QuicClientConnection> create(Strand strand);
    ~QuicClientConnection() override;

    // The local endpoint: a UDP socket bound to the any-address of the
    // remote's family with a system-chosen port.
    StepResult open(const asio::ip::udp& family);

    // The client configuration (trust anchors).
    StepResult configure(const std::string& extra_ca_file);

    // Starts the handshake with the relay: sends the first packet. Fails
    // when the attempt cannot even start.
    StepResult connect(const asio::ip::udp::endpoint& remote, const std::string& server_name);

    // Waits for the handshake to complete, or for the connection to end.
    asio::awaitable<StepResult> handshake();

    // Where received datagrams go from now on, one after another in arrival
    // order, each handled completely before the next. Those that came with
    // the end of the handshake, before there was a handler, are handed over
    // first. An empty handler drops whatever comes later.
    void set_datagram_handler(DatagramHandler handler);

    // Waits until the connection has ended; the description of why.
    asio::awaitable<std::string> wait_ended();

    // Sends one datagram now. False when it cannot be sent (the peer does
    // not take datagrams, it is too large, the connection is gone). A
    // datagram held back by congestion control counts as sent and lost.
    bool send_datagram(std::span<const std::uint8_t> data);

    // Closes the connection with an application error and reason, and the
    // endpoint with it. Returns at once; nothing waits for delivery.
    void close(std::uint64_t app_error_code, std::string_view reason);

    asio::ip::udp::endpoint local_endpoint() const;
    const Strand& strand() const { return strand_; }

private:
    QuicClientConnection(Strand strand);

    void send_packet(const std::uint8_t* data, std::size_t size) override;
    void on_datagram(std::span<const std::uint8_t> data) override;
    void on_handshake_completed() override { handshake_done_ = true; }
    void on_stateless_reset() override { reset_by_peer_ = true; }

    asio::awaitable<void> receive_loop();
    asio::awaitable<void> timer_loop();
    void handle_packet(const std::uint8_t* data, std::size_t size, const asio::ip::udp::endpoint& from);
    void on_expiry();
    void flush();
    // The connection has ended, and why; the second form tells the peer.
    void fail(std::string description);
    void fail(std::string description, const ngtcp2_connection_close_error& close_error);
    void fail_and_close(int library_error);
    void reschedule_timer();
    void wake();
    asio::awaitable<void> wait_for_news();

    Strand strand_;
    asio::ip::udp::socket socket_;
    asio::steady_timer expiry_timer_;
    asio::steady_timer::time_point armed_expiry_ = asio::steady_timer::time_point::max();
    asio::steady_timer news_;
    asio::ip::udp::endpoint remote_;
    asio::ip::udp::endpoint local_;

    std::unique_ptr<TlsClientCredentials> credentials_;
    ClientSessionRef session_ref_;

    bool handshake_done_ = false;
    bool alpn_checked_ = false;
    bool reset_by_peer_ = false;  // a stateless reset ended the connection

    // How far the connection has come to its end. Once it has ended
    // (Failed or Closed), end_reason_ says why: the failure, or "closed"
    // when close() ended a connection that had not failed.
    enum class End : std::uint8_t {
        Open,    // running, or still setting up
        Failed,  // ended by a failure; the socket stays open until close()
        Closed,  // close() was called: nothing more happens
    };
    End end_ = End::Open;
    std::string end_reason_;
    bool ended() const { return end_ != End::Open; }
    DatagramHandler datagram_handler_;
    bool handler_set_ = false;
    EarlyDatagrams early_datagrams_;  // before the first handler
    std::uint64_t next_datagram_id_ = 0;
};

}  // namespace riduridiz::quic
