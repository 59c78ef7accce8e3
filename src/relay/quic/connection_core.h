// What both ends of a datagram-only QUIC connection do the same way: the
// ngtcp2 callback table, random connection IDs and stateless reset tokens,
// the path, the default settings and transport parameters, writing and
// sending packets, and the close. The client (quic_client.h) and the test
// relay (tools/riduridiz-relay) derive from it and add their own sockets,
// timers, TLS session set-up and reactions to errors.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <asio/ip/udp.hpp>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>

namespace riduridiz::quic {

inline constexpr std::size_t CID_LENGTH = 18;
inline constexpr std::size_t SEND_BUFFER = 1500;  // one packet
inline constexpr std::uint64_t MAX_DATAGRAM_FRAME_SIZE = 65535;

// A connection ID of CID_LENGTH random bytes.
ngtcp2_cid random_cid();

// ngtcp2's defaults, started now.
ngtcp2_settings default_settings();

// ngtcp2's defaults for a connection without streams: datagrams up to
// max_datagram_frame_size (0: none taken at all), closed after idle_timeout
// without traffic.
ngtcp2_transport_params default_transport_params(ngtcp2_duration idle_timeout,
                                                 std::uint64_t max_datagram_frame_size);

// Close errors sent to the peer.
ngtcp2_connection_close_error tls_alert_close(std::uint8_t alert);
ngtcp2_connection_close_error library_error_close(int liberr);

class ConnectionCore {
public:
    ConnectionCore(const ConnectionCore&) = delete;
    ConnectionCore& operator=(const ConnectionCore&) = delete;

protected:
    ConnectionCore();
    virtual ~ConnectionCore();

    // Deletes the ngtcp2 state and then the TLS session. A derived class
    // whose members the session uses (its credentials) calls this first in
    // its destructor.
    void release();

    // Where this connection's packets come from and go to.
    void set_path(const asio::ip::udp::endpoint& local, const asio::ip::udp::endpoint& remote);

    // Make conn_ on the path, with the shared callbacks plus the client's or
    // the server's own, tied to session_ (set up by the caller). 0 or the
    // ngtcp2 error; conn_ stays null on failure.
    int create_client(const ngtcp2_cid& dcid, const ngtcp2_cid& scid, const ngtcp2_settings& settings,
                      const ngtcp2_transport_params& params);
    int create_server(const ngtcp2_pkt_hd& hd, const ngtcp2_cid& scid, const ngtcp2_settings& settings,
                      const ngtcp2_transport_params& params);

    // One received packet. 0 or the ngtcp2 error (NGTCP2_ERR_DRAINING: the
    // peer closed, see peer_close_error()).
    int read_packet(const std::uint8_t* data, std::size_t size);

    // Writes and sends every packet that is due. 0 or the ngtcp2 error.
    ngtcp2_ssize write_packets();

    // Packs one datagram into a packet and sends it; before_send runs right
    // before the packet goes out. accepted: whether the datagram is in it
    // (congestion control may hold it back). The packet size (0: nothing to
    // send) or the ngtcp2 error.
    template <class BeforeSend>
    ngtcp2_ssize send_datagram_packet(std::span<const std::uint8_t> data, std::uint64_t id, int& accepted,
                                      BeforeSend&& before_send) {
        const ngtcp2_ssize n = write_datagram_packet(data, id, accepted);
        if (n > 0) {
            before_send();
            send_packet(send_buffer_.data(), static_cast<std::size_t>(n));
        }
        return n;
    }
    ngtcp2_ssize send_datagram_packet(std::span<const std::uint8_t> data, std::uint64_t id, int& accepted) {
        return send_datagram_packet(data, id, accepted, [] {});
    }

    // ngtcp2's timer: when it is due, and handling it. 0 or the ngtcp2 error
    // (NGTCP2_ERR_IDLE_CLOSE, NGTCP2_ERR_HANDSHAKE_TIMEOUT: timed out).
    std::chrono::steady_clock::time_point expiry() const;
    int handle_expiry();

    // After NGTCP2_ERR_DRAINING: the code and reason the peer closed with.
    ngtcp2_connection_close_error peer_close_error() const;
    // A local ngtcp2 error as the peer is told of it: a TLS alert for a
    // failed handshake, else the library error.
    ngtcp2_connection_close_error local_error_close(int liberr) const;

    // Sends a connection close packet with this error, unless the
    // connection is already closing or draining. Nothing waits for it.
    void send_close(const ngtcp2_connection_close_error& error);
    void send_application_close(std::uint64_t code, std::string_view reason);

    // One packet to the peer. A send that fails is a lost packet; QUIC
    // recovers or times out.
    virtual void send_packet(const std::uint8_t* data, std::size_t size) = 0;
    // A received datagram, while its packet is read.
    virtual void on_datagram(std::span<const std::uint8_t> data) = 0;
    virtual void on_handshake_completed() {}
    virtual void on_stateless_reset() {}

    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t session_ = nullptr;
    ngtcp2_path path_{};
    std::vector<std::uint8_t> send_buffer_;

private:
    static ngtcp2_callbacks shared_callbacks();
    static int recv_datagram_cb(ngtcp2_conn*, std::uint32_t, const std::uint8_t*, std::size_t, void*);
    static int handshake_completed_cb(ngtcp2_conn*, void*);
    static int recv_stateless_reset_cb(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void*);
    ngtcp2_ssize write_datagram_packet(std::span<const std::uint8_t> data, std::uint64_t id, int& accepted);
    int finish_create(int rv);

    ngtcp2_sockaddr_union local_addr_{};
    ngtcp2_sockaddr_union remote_addr_{};
};

}  // namespace riduridiz::quic
