#include "relay/quic/quic_client.h"

#include <array>
#include <cstring>

#include <asio/redirect_error.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "relay/quic/quic_clock.h"
#include "relay/quic/quic_error_text.h"

#ifdef _WIN32
#include <winsock2.h>
#include <mswsock.h>
#endif

namespace riduridiz::quic {

namespace {

constexpr std::size_t CID_LENGTH = 18;
constexpr std::size_t MAX_UDP_PACKET = 65536;
constexpr std::size_t SEND_BUFFER = 1500;

// Windows reports an ICMP port-unreachable as a failed next receive on a
// UDP socket (WSAECONNRESET); the receive loop would shrug it off anyway,
// but QUIC wants none of it.
void ignore_icmp_resets([[maybe_unused]] asio::ip::udp::socket& socket) {
#ifdef _WIN32
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(socket.native_handle(), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
             nullptr);
#endif
}

void copy_endpoint(ngtcp2_sockaddr_union& out, const asio::ip::udp::endpoint& ep) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, ep.data(), ep.size());
}

}  // namespace

QuicClientConnection::QuicClientConnection(Strand strand)
    : strand_(strand), socket_(strand_), expiry_timer_(strand_), news_(strand_), send_buffer_(SEND_BUFFER) {}

std::shared_ptr<QuicClientConnection> QuicClientConnection::create_endpoint(Strand strand,
                                                                            const asio::ip::udp& family,
                                                                            std::string& error_out) {
    std::shared_ptr<QuicClientConnection> self(new QuicClientConnection(strand));
    asio::error_code ec;
    self->socket_.open(family, ec);
    if (!ec) {
        const auto any = family == asio::ip::udp::v6() ? asio::ip::address(asio::ip::address_v6::any())
                                                       : asio::ip::address(asio::ip::address_v4::any());
        self->socket_.bind(asio::ip::udp::endpoint(any, 0), ec);
    }
    if (!ec) ignore_icmp_resets(self->socket_);
    if (!ec) self->socket_.non_blocking(true, ec);
    if (!ec) self->local_ = self->socket_.local_endpoint(ec);
    if (ec) {
        error_out = ec.message();
        return nullptr;
    }
    return self;
}

QuicClientConnection::~QuicClientConnection() {
    if (conn_ != nullptr) ngtcp2_conn_del(conn_);
    if (session_ != nullptr) gnutls_deinit(session_);
}

bool QuicClientConnection::configure(const std::string& extra_ca_file, std::string& error_out) {
    credentials_ = TlsClientCredentials::create(extra_ca_file, error_out);
    return credentials_ != nullptr;
}

asio::ip::udp::endpoint QuicClientConnection::local_endpoint() const { return local_; }

void QuicClientConnection::on_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) {
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, len);
}

int QuicClientConnection::on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token,
                                               std::size_t cidlen, void*) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, cidlen) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = cidlen;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    return 0;
}

int QuicClientConnection::on_handshake_completed(ngtcp2_conn*, void* user_data) {
    static_cast<QuicClientConnection*>(user_data)->handshake_done_ = true;
    return 0;
}

// Handled here, where the packet is read: no copy, no queue and no hand-over
// to another task (which would wake the other worker for every datagram).
int QuicClientConnection::on_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t size,
                                           void* user_data) {
    auto* self = static_cast<QuicClientConnection*>(user_data);
    if (self->closed_) return 0;
    if (self->datagram_handler_) {
        self->datagram_handler_(std::span<const std::uint8_t>(data, size));
    } else if (!self->handler_set_ && self->early_bytes_ + size <= EARLY_DATAGRAM_BYTES) {
        // Sent with the end of the handshake: kept for the first handler.
        self->early_datagrams_.emplace_back(data, data + size);
        self->early_bytes_ += size;
    }
    return 0;
}

void QuicClientConnection::set_datagram_handler(DatagramHandler handler) {
    datagram_handler_ = std::move(handler);
    if (handler_set_) return;
    handler_set_ = true;
    auto early = std::move(early_datagrams_);
    early_datagrams_ = {};
    early_bytes_ = 0;
    if (datagram_handler_)
        for (const auto& datagram : early) datagram_handler_(datagram);
}

std::optional<std::string> QuicClientConnection::connect(const asio::ip::udp::endpoint& remote,
                                                         const std::string& server_name) {
    if (remote.protocol() != local_.protocol())
        return "invalid remote address: " + fmt::format("{}", remote.address().to_string()) + ":" +
               std::to_string(remote.port());
    if (remote.port() == 0 || remote.address().is_unspecified() || remote.address().is_multicast())
        return fmt::format("invalid remote address: {}:{}", remote.address().to_string(), remote.port());
    if (!credentials_) return std::string("no default client config");

    remote_ = remote;
    copy_endpoint(local_addr_, local_);
    copy_endpoint(remote_addr_, remote_);
    path_.local.addr = &local_addr_.sa;
    path_.local.addrlen = static_cast<ngtcp2_socklen>(local_.size());
    path_.remote.addr = &remote_addr_.sa;
    path_.remote.addrlen = static_cast<ngtcp2_socklen>(remote_.size());

    std::string error;
    session_ref_.conn = &conn_;
    session_ref_.server_name = server_name;
    session_ = make_client_session(*credentials_, session_ref_, error);
    if (session_ == nullptr) return error;

    ngtcp2_callbacks callbacks{};
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = &QuicClientConnection::on_rand;
    callbacks.get_new_connection_id = &QuicClientConnection::on_new_connection_id;
    callbacks.handshake_completed = &QuicClientConnection::on_handshake_completed;
    callbacks.recv_datagram = &QuicClientConnection::on_recv_datagram;
    callbacks.recv_stateless_reset = [](ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* user_data) {
        static_cast<QuicClientConnection*>(user_data)->reset_by_peer_ = true;
        return 0;
    };

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = timestamp_now();
    // ngtcp2 holds an ACK back for only an eighth of the round trip (a few
    // microseconds on a short path), so with its default threshold of two
    // nearly every datagram would re-arm the timer and wake a worker to
    // send that ACK a moment later. The ACK goes out with the read instead.
    settings.ack_thresh = 1;

    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = 0;
    params.initial_max_data = 0;
    params.max_idle_timeout = IDLE_TIMEOUT;
    params.max_datagram_frame_size = MAX_DATAGRAM_FRAME_SIZE;

    ngtcp2_cid dcid{}, scid{};
    dcid.datalen = CID_LENGTH;
    scid.datalen = CID_LENGTH;
    gnutls_rnd(GNUTLS_RND_RANDOM, dcid.data, dcid.datalen);
    gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);

    const int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path_, NGTCP2_PROTO_VER_V1, &callbacks, &settings,
                                          &params, nullptr, this);
    if (rv != 0) {
        conn_ = nullptr;
        return describe_library_error(rv);
    }
    ngtcp2_conn_set_tls_native_handle(conn_, session_);

    auto self = shared_from_this();
    asio::co_spawn(strand_, [self]() { return self->receive_loop(); }, asio::detached);
    asio::co_spawn(strand_, [self]() { return self->timer_loop(); }, asio::detached);
    flush();
    if (error_) return *error_;
    return std::nullopt;
}

void QuicClientConnection::wake() { news_.cancel(); }

asio::awaitable<void> QuicClientConnection::wait_for_news() {
    news_.expires_at(asio::steady_timer::time_point::max());
    asio::error_code ec;
    co_await news_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<std::optional<std::string>> QuicClientConnection::handshake() {
    auto self = shared_from_this();
    for (;;) {
        if (error_) co_return error_;
        if (handshake_done_ && alpn_checked_) co_return std::nullopt;
        if (closed_) co_return std::string("closed");
        co_await wait_for_news();
    }
}

asio::awaitable<std::string> QuicClientConnection::wait_ended() {
    auto self = shared_from_this();
    for (;;) {
        if (error_) co_return *error_;
        if (closed_) co_return std::string("closed");
        co_await wait_for_news();
    }
}

asio::awaitable<void> QuicClientConnection::receive_loop() {
    auto self = shared_from_this();
    std::vector<std::uint8_t> buffer(MAX_UDP_PACKET);
    asio::ip::udp::endpoint from;
    while (!closed_ && !error_) {
        asio::error_code ec;
        co_await socket_.async_wait(asio::socket_base::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (closed_ || error_) break;
        if (ec == asio::error::operation_aborted) break;
        // Everything queued in the socket is read now (the socket does not
        // block) and answered once.
        for (int read = 0; read < 64 && !closed_ && !error_; ++read) {
            const std::size_t n = socket_.receive_from(asio::buffer(buffer), from, 0, ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec) continue;  // a transient socket error (an ICMP report, ...): keep listening
            handle_packet(buffer.data(), n, from);
        }
        flush();
    }
}

void QuicClientConnection::handle_packet(const std::uint8_t* data, std::size_t size,
                                         const asio::ip::udp::endpoint& from) {
    if (from != remote_) return;  // only the relay talks to this socket
    ngtcp2_pkt_info pi{};
    const int rv = ngtcp2_conn_read_pkt(conn_, &path_, &pi, data, size, timestamp_now());
    if (rv != 0) {
        if (rv == NGTCP2_ERR_DRAINING) {
            ngtcp2_connection_close_error close_error;
            ngtcp2_conn_get_connection_close_error(conn_, &close_error);
            fail(reset_by_peer_ ? std::string("reset by peer") : describe_peer_close(close_error), false, nullptr);
        } else if (rv == NGTCP2_ERR_CRYPTO) {
            const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
            ngtcp2_connection_close_error close_error;
            ngtcp2_connection_close_error_default(&close_error);
            ngtcp2_connection_close_error_set_transport_error_tls_alert(&close_error, alert, nullptr, 0);
            fail(describe_handshake_failure(session_ref_, alert), true, &close_error);
        } else if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_IDLE_CLOSE) {
            fail(describe_library_error(rv), false, nullptr);
        } else if (rv == NGTCP2_ERR_RECV_VERSION_NEGOTIATION) {
            fail(describe_library_error(rv), false, nullptr);
        } else {
            fail_and_close(rv);
        }
        return;
    }
    if (handshake_done_ && !alpn_checked_) {
        // GnuTLS does not insist on ALPN as a client: check it here.
        if (auto problem = check_selected_alpn(session_)) {
            ngtcp2_connection_close_error close_error;
            ngtcp2_connection_close_error_default(&close_error);
            ngtcp2_connection_close_error_set_transport_error_tls_alert(
                &close_error, GNUTLS_A_NO_APPLICATION_PROTOCOL, nullptr, 0);
            fail(*problem, true, &close_error);
            return;
        }
        alpn_checked_ = true;
        wake();
    }
}

// The timer is armed for ngtcp2's expiry. A later expiry leaves it alone
// (it fires early, finds nothing due and re-arms); only an earlier one
// re-arms it at once. Most packets move the expiry later, so most packets
// cost no timer work.
asio::awaitable<void> QuicClientConnection::timer_loop() {
    auto self = shared_from_this();
    while (!closed_ && !error_) {
        armed_expiry_ = time_point_of(ngtcp2_conn_get_expiry(conn_));
        expiry_timer_.expires_at(armed_expiry_);
        asio::error_code ec;
        co_await expiry_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (closed_ || error_) break;
        if (ec) continue;  // re-armed for an earlier expiry
        if (timestamp_now() >= ngtcp2_conn_get_expiry(conn_)) on_expiry();
    }
}

void QuicClientConnection::reschedule_timer() {
    if (conn_ == nullptr || closed_ || error_) return;
    const auto expiry = time_point_of(ngtcp2_conn_get_expiry(conn_));
    if (expiry < armed_expiry_) {
        armed_expiry_ = expiry;
        expiry_timer_.expires_at(expiry);  // cancels the wait: the loop re-arms
    }
}

void QuicClientConnection::on_expiry() {
    const ngtcp2_tstamp now = timestamp_now();
    const int rv = ngtcp2_conn_handle_expiry(conn_, now);
    if (rv != 0) {
        if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
            fail(describe_library_error(rv), false, nullptr);
        } else {
            fail_and_close(rv);
        }
        return;
    }
    flush();
}

void QuicClientConnection::flush() {
    if (conn_ == nullptr || closed_ || error_) return;
    const ngtcp2_tstamp now = timestamp_now();
    for (;;) {
        ngtcp2_pkt_info pi{};
        const ngtcp2_ssize n = ngtcp2_conn_write_pkt(conn_, nullptr, &pi, send_buffer_.data(), send_buffer_.size(), now);
        if (n < 0) {
            fail_and_close(static_cast<int>(n));
            return;
        }
        if (n == 0) break;
        send_packet(send_buffer_.data(), static_cast<std::size_t>(n));
    }
    reschedule_timer();
}

// A library error that ends the connection: report it and tell the peer.
void QuicClientConnection::fail_and_close(int library_error) {
    ngtcp2_connection_close_error close_error;
    ngtcp2_connection_close_error_default(&close_error);
    ngtcp2_connection_close_error_set_transport_error_liberr(&close_error, library_error, nullptr, 0);
    fail(describe_library_error(library_error), true, &close_error);
}

void QuicClientConnection::send_packet(const std::uint8_t* data, std::size_t size) {
    asio::error_code ec;
    socket_.send_to(asio::buffer(data, size), remote_, 0, ec);
    // A UDP send that fails is a lost packet; QUIC recovers or times out.
}

bool QuicClientConnection::send_datagram(std::span<const std::uint8_t> data) {
    if (conn_ == nullptr || closed_ || error_ || !handshake_done_) return false;
    ngtcp2_vec vec{const_cast<std::uint8_t*>(data.data()), data.size()};
    int accepted = 0;
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize n =
        ngtcp2_conn_writev_datagram(conn_, nullptr, &pi, send_buffer_.data(), send_buffer_.size(), &accepted,
                                    NGTCP2_WRITE_DATAGRAM_FLAG_NONE, next_datagram_id_++, &vec, 1, timestamp_now());
    if (n < 0) {
        if (n == NGTCP2_ERR_INVALID_STATE || n == NGTCP2_ERR_INVALID_ARGUMENT) return false;
        fail_and_close(static_cast<int>(n));
        return false;
    }
    if (n > 0) send_packet(send_buffer_.data(), static_cast<std::size_t>(n));
    reschedule_timer();
    return true;
}

void QuicClientConnection::fail(std::string description, bool send_close,
                                const ngtcp2_connection_close_error* close_error) {
    if (error_ || closed_) return;
    if (send_close && conn_ != nullptr && close_error != nullptr && !ngtcp2_conn_is_in_closing_period(conn_) &&
        !ngtcp2_conn_is_in_draining_period(conn_)) {
        ngtcp2_pkt_info pi{};
        const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, nullptr, &pi, send_buffer_.data(),
                                                                  send_buffer_.size(), close_error, timestamp_now());
        if (n > 0) send_packet(send_buffer_.data(), static_cast<std::size_t>(n));
    }
    error_ = std::move(description);
    expiry_timer_.cancel();
    wake();
}

void QuicClientConnection::close(std::uint64_t app_error_code, std::string_view reason) {
    if (closed_) return;
    if (conn_ != nullptr && !error_ && !ngtcp2_conn_is_in_closing_period(conn_) &&
        !ngtcp2_conn_is_in_draining_period(conn_)) {
        ngtcp2_connection_close_error close_error;
        ngtcp2_connection_close_error_default(&close_error);
        ngtcp2_connection_close_error_set_application_error(
            &close_error, app_error_code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
        ngtcp2_pkt_info pi{};
        const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, nullptr, &pi, send_buffer_.data(),
                                                                  send_buffer_.size(), &close_error, timestamp_now());
        if (n > 0) send_packet(send_buffer_.data(), static_cast<std::size_t>(n));
    }
    closed_ = true;
    if (!error_) error_ = "closed";
    asio::error_code ec;
    socket_.close(ec);
    expiry_timer_.cancel();
    wake();
}

}  // namespace riduridiz::quic
