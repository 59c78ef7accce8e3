#include "relay/quic/quic_client.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "relay/quic/quic_clock.h"
#include "relay/quic/quic_error_text.h"

#ifdef _WIN32
#include <winsock2.h>
#include <mswsock.h>
#endif

namespace riduridiz::quic {

namespace {

constexpr std::size_t MAX_UDP_PACKET = 65536;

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

}  // namespace

QuicClientConnection::QuicClientConnection(Strand strand)
    : strand_(strand), socket_(strand_), expiry_timer_(strand_), news_(strand_) {}

std::shared_ptr<QuicClientConnection> QuicClientConnection::create(Strand strand) {
    return std::shared_ptr<QuicClientConnection>(new QuicClientConnection(strand));
}

// The TLS session refers to the credentials: it goes first.
QuicClientConnection::~QuicClientConnection() { release(); }

StepResult QuicClientConnection::open(const asio::ip::udp& family) {
    asio::error_code ec;
    socket_.open(family, ec);
    if (!ec) {
        const auto any = family == asio::ip::udp::v6() ? asio::ip::address(asio::ip::address_v6::any())
                                                       : asio::ip::address(asio::ip::address_v4::any());
        socket_.bind(asio::ip::udp::endpoint(any, 0), ec);
    }
    if (!ec) ignore_icmp_resets(socket_);
    if (!ec) socket_.non_blocking(true, ec);
    if (!ec) local_ = socket_.local_endpoint(ec);
    if (ec) return Failure(ec.message());
    return {};
}

StepResult QuicClientConnection::configure(const std::string& extra_ca_file) {
    auto credentials = TlsClientCredentials::create(extra_ca_file);
    if (!credentials) return Failure(std::move(credentials).error());
    credentials_ = std::move(*credentials);
    return {};
}

asio::ip::udp::endpoint QuicClientConnection::local_endpoint() const { return local_; }

// Handled here, where the packet is read: no copy, no queue and no hand-over
// to another task (which would wake the other worker for every datagram).
void QuicClientConnection::on_datagram(std::span<const std::uint8_t> data) {
    if (end_ == End::Closed) return;
    if (datagram_handler_) {
        datagram_handler_(data);
    } else if (!handler_set_) {
        // Sent with the end of the handshake: kept for the first handler,
        // within the bound (payload and each datagram's overhead).
        (void)early_datagrams_.hold(data);
    }
}

void QuicClientConnection::set_datagram_handler(DatagramHandler handler) {
    datagram_handler_ = std::move(handler);
    if (handler_set_) return;
    handler_set_ = true;
    auto early = early_datagrams_.take();
    if (datagram_handler_)
        for (const auto& datagram : early) datagram_handler_(datagram);
}

StepResult QuicClientConnection::connect(const asio::ip::udp::endpoint& remote, const std::string& server_name) {
    if (remote.protocol() != local_.protocol() || remote.port() == 0 || remote.address().is_unspecified() ||
        remote.address().is_multicast())
        return Failure(fmt::format("invalid remote address: {}:{}", remote.address().to_string(), remote.port()));
    if (!credentials_) return Failure(std::string("no default client config"));

    remote_ = remote;
    set_path(local_, remote_);

    session_ref_.conn = &conn_;
    session_ref_.server_name = server_name;
    auto session = make_client_session(*credentials_, session_ref_);
    if (!session) return Failure(std::move(session).error());
    session_ = *session;

    ngtcp2_settings settings = default_settings();
    // ngtcp2 holds an ACK back for only an eighth of the round trip (a few
    // microseconds on a short path), so with its default threshold of two
    // nearly every datagram would re-arm the timer and wake a worker to
    // send that ACK a moment later. The ACK goes out with the read instead.
    settings.ack_thresh = 1;

    const ngtcp2_transport_params params = default_transport_params(IDLE_TIMEOUT, MAX_DATAGRAM_FRAME_SIZE);

    if (const int rv = create_client(random_cid(), random_cid(), settings, params); rv != 0)
        return Failure(describe_library_error(rv));

    auto self = shared_from_this();
    asio::co_spawn(strand_, [self]() { return self->receive_loop(); }, asio::detached);
    asio::co_spawn(strand_, [self]() { return self->timer_loop(); }, asio::detached);
    flush();
    if (ended()) return Failure(end_reason_);
    return {};
}

void QuicClientConnection::wake() { news_.cancel(); }

asio::awaitable<void> QuicClientConnection::wait_for_news() {
    news_.expires_at(asio::steady_timer::time_point::max());
    asio::error_code ec;
    co_await news_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<StepResult> QuicClientConnection::handshake() {
    auto self = shared_from_this();
    for (;;) {
        if (ended()) co_return Failure(end_reason_);
        if (handshake_done_ && alpn_checked_) co_return StepResult();
        co_await wait_for_news();
    }
}

asio::awaitable<std::string> QuicClientConnection::wait_ended() {
    auto self = shared_from_this();
    while (!ended()) co_await wait_for_news();
    co_return end_reason_;
}

asio::awaitable<void> QuicClientConnection::receive_loop() {
    auto self = shared_from_this();
    std::vector<std::uint8_t> buffer(MAX_UDP_PACKET);
    asio::ip::udp::endpoint from;
    while (!ended()) {
        asio::error_code ec;
        co_await socket_.async_wait(asio::socket_base::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ended()) break;
        if (ec == asio::error::operation_aborted) break;
        // Everything queued in the socket is read now (the socket does not
        // block) and answered once.
        for (int read = 0; read < 64 && !ended(); ++read) {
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
    const int rv = read_packet(data, size);
    if (rv != 0) {
        if (rv == NGTCP2_ERR_DRAINING) {
            fail(reset_by_peer_ ? std::string("reset by peer") : describe_peer_close(peer_close_error()));
        } else if (rv == NGTCP2_ERR_CRYPTO) {
            fail(describe_handshake_failure(session_ref_, ngtcp2_conn_get_tls_alert(conn_)), local_error_close(rv));
        } else if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_IDLE_CLOSE ||
                   rv == NGTCP2_ERR_RECV_VERSION_NEGOTIATION) {
            fail(describe_library_error(rv));
        } else {
            fail_and_close(rv);
        }
        return;
    }
    if (handshake_done_ && !alpn_checked_) {
        // GnuTLS does not insist on ALPN as a client: check it here.
        if (auto alpn = check_selected_alpn(session_); !alpn) {
            fail(std::move(alpn).error(), tls_alert_close(GNUTLS_A_NO_APPLICATION_PROTOCOL));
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
    while (!ended()) {
        armed_expiry_ = expiry();
        expiry_timer_.expires_at(armed_expiry_);
        asio::error_code ec;
        co_await expiry_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ended()) break;
        if (ec) continue;  // re-armed for an earlier expiry
        if (timestamp_now() >= ngtcp2_conn_get_expiry(conn_)) on_expiry();
    }
}

void QuicClientConnection::reschedule_timer() {
    if (conn_ == nullptr || ended()) return;
    const auto due = expiry();
    if (due < armed_expiry_) {
        armed_expiry_ = due;
        expiry_timer_.expires_at(due);  // cancels the wait: the loop re-arms
    }
}

void QuicClientConnection::on_expiry() {
    const int rv = handle_expiry();
    if (rv != 0) {
        if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
            fail(describe_library_error(rv));
        } else {
            fail_and_close(rv);
        }
        return;
    }
    flush();
}

void QuicClientConnection::flush() {
    if (conn_ == nullptr || ended()) return;
    if (const ngtcp2_ssize n = write_packets(); n < 0) {
        fail_and_close(static_cast<int>(n));
        return;
    }
    reschedule_timer();
}

// A library error that ends the connection: report it and tell the peer.
void QuicClientConnection::fail_and_close(int library_error) {
    fail(describe_library_error(library_error), library_error_close(library_error));
}

void QuicClientConnection::send_packet(const std::uint8_t* data, std::size_t size) {
    asio::error_code ec;
    socket_.send_to(asio::buffer(data, size), remote_, 0, ec);
}

bool QuicClientConnection::send_datagram(std::span<const std::uint8_t> data) {
    if (conn_ == nullptr || ended() || !handshake_done_) return false;
    int accepted = 0;
    const ngtcp2_ssize n = send_datagram_packet(data, next_datagram_id_++, accepted);
    if (n < 0) {
        if (n == NGTCP2_ERR_INVALID_STATE || n == NGTCP2_ERR_INVALID_ARGUMENT) return false;
        fail_and_close(static_cast<int>(n));
        return false;
    }
    reschedule_timer();
    return true;
}

void QuicClientConnection::fail(std::string description, const ngtcp2_connection_close_error& close_error) {
    if (ended()) return;
    send_close(close_error);
    fail(std::move(description));
}

void QuicClientConnection::fail(std::string description) {
    if (ended()) return;
    end_ = End::Failed;
    end_reason_ = std::move(description);
    expiry_timer_.cancel();
    wake();
}

void QuicClientConnection::close(std::uint64_t app_error_code, std::string_view reason) {
    if (end_ == End::Closed) return;
    if (end_ == End::Open) {
        send_application_close(app_error_code, reason);
        end_reason_ = "closed";
    }
    end_ = End::Closed;
    asio::error_code ec;
    socket_.close(ec);
    expiry_timer_.cancel();
    wake();
}

}  // namespace riduridiz::quic
