/*
 * Drives one ngtcp2 connection and its GnuTLS session, for either the client or the server role,
 * carrying application data in datagrams rather than streams. set_path and the TLS session come
 * first, then create_client or create_server, and after that packets are read, written and timed
 * out. ngtcp2 reports events through static callbacks, which turn user_data back into the object
 * and call its on_ hooks. Outgoing packets are built in the one send_buffer_, so each must be
 * handed on before the next is written.
 */
#include "relay/quic/connection_core.h"

#include <cstring>

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "relay/quic/quic_clock.h"

namespace riduridiz::quic {

namespace {

void rand_cb(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) {
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, len);
}

// A failed random draw aborts the callback, so ngtcp2 never uses an ID or reset token that was not
// filled in.
int get_new_connection_id_cb(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void*) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, cidlen) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = cidlen;
    if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    return 0;
}

// Zeroed first because an IPv4 address fills only part of the union, which is large enough for
// IPv6 too.
void copy_endpoint(ngtcp2_sockaddr_union& out, const asio::ip::udp::endpoint& ep) {
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, ep.data(), ep.size());
}

}  // namespace

ngtcp2_cid random_cid() {
    ngtcp2_cid cid{};
    cid.datalen = CID_LENGTH;
    gnutls_rnd(GNUTLS_RND_RANDOM, cid.data, cid.datalen);
    return cid;
}

ngtcp2_settings default_settings() {
    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    // Must come from the same clock as the timestamps passed to the later calls, since ngtcp2
    // measures its timers from it.
    settings.initial_ts = timestamp_now();
    return settings;
}

ngtcp2_transport_params default_transport_params(ngtcp2_duration idle_timeout,
                                                 std::uint64_t max_datagram_frame_size) {
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // Zero limits keep the peer from opening streams or sending stream data. Datagrams are not
    // subject to these limits; a nonzero max_datagram_frame_size is what tells the peer it may
    // send them.
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = 0;
    params.initial_max_data = 0;
    params.max_idle_timeout = idle_timeout;
    params.max_datagram_frame_size = max_datagram_frame_size;
    return params;
}

// The close code is 0x100 plus the alert, so alert 40 (handshake failure) goes out as 0x128.
ngtcp2_connection_close_error tls_alert_close(std::uint8_t alert) {
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_default(&error);
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&error, alert, nullptr, 0);
    return error;
}

ngtcp2_connection_close_error library_error_close(int liberr) {
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_default(&error);
    ngtcp2_connection_close_error_set_transport_error_liberr(&error, liberr, nullptr, 0);
    return error;
}

ConnectionCore::ConnectionCore() : send_buffer_(SEND_BUFFER) {}

ConnectionCore::~ConnectionCore() { release(); }

// The connection goes first because it holds the session as its TLS handle. Both pointers are
// cleared, so calling this again, as the destructor may, does nothing.
void ConnectionCore::release() {
    if (conn_ != nullptr) ngtcp2_conn_del(conn_);
    conn_ = nullptr;
    if (session_ != nullptr) gnutls_deinit(session_);
    session_ = nullptr;
}

// path_ points into this object's own address members, so the object must stay where it is once
// this has run. Call it before creating the connection, which takes path_ as its initial path.
void ConnectionCore::set_path(const asio::ip::udp::endpoint& local, const asio::ip::udp::endpoint& remote) {
    copy_endpoint(local_addr_, local);
    copy_endpoint(remote_addr_, remote);
    path_.local.addr = &local_addr_.sa;
    path_.local.addrlen = static_cast<ngtcp2_socklen>(local.size());
    path_.remote.addr = &remote_addr_.sa;
    path_.remote.addrlen = static_cast<ngtcp2_socklen>(remote.size());
}

// The bytes belong to ngtcp2 and are valid only during the call; on_datagram must copy what it
// wants to keep.
int ConnectionCore::recv_datagram_cb(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t size,
                                     void* user_data) {
    static_cast<ConnectionCore*>(user_data)->on_datagram(std::span<const std::uint8_t>(data, size));
    return 0;
}

int ConnectionCore::handshake_completed_cb(ngtcp2_conn*, void* user_data) {
    static_cast<ConnectionCore*>(user_data)->on_handshake_completed();
    return 0;
}

int ConnectionCore::recv_stateless_reset_cb(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* user_data) {
    static_cast<ConnectionCore*>(user_data)->on_stateless_reset();
    return 0;
}

// The callbacks both roles need. Each create function adds those for its own side of the
// handshake; ngtcp2 copies the table, so a local one is enough.
ngtcp2_callbacks ConnectionCore::shared_callbacks() {
    ngtcp2_callbacks callbacks{};
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = rand_cb;
    callbacks.get_new_connection_id = get_new_connection_id_cb;
    callbacks.handshake_completed = &ConnectionCore::handshake_completed_cb;
    callbacks.recv_datagram = &ConnectionCore::recv_datagram_cb;
    return callbacks;
}

int ConnectionCore::create_client(const ngtcp2_cid& dcid, const ngtcp2_cid& scid, const ngtcp2_settings& settings,
                                  const ngtcp2_transport_params& params) {
    ngtcp2_callbacks callbacks = shared_callbacks();
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.recv_stateless_reset = &ConnectionCore::recv_stateless_reset_cb;
    return finish_create(ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path_, NGTCP2_PROTO_VER_V1, &callbacks,
                                                &settings, &params, nullptr, this));
}

// The client's source ID becomes the destination ID of our packets, and the version is the one the
// client chose. params must already carry the original destination ID, which
// default_transport_params does not set.
int ConnectionCore::create_server(const ngtcp2_pkt_hd& hd, const ngtcp2_cid& scid, const ngtcp2_settings& settings,
                                  const ngtcp2_transport_params& params) {
    ngtcp2_callbacks callbacks = shared_callbacks();
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    return finish_create(ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path_, hd.version, &callbacks, &settings,
                                                &params, nullptr, this));
}

// On failure conn_ is null, so release and send_close skip it. On success the session is attached,
// so session_ must have been set up before either create function is called.
int ConnectionCore::finish_create(int rv) {
    if (rv != 0) {
        conn_ = nullptr;
        return rv;
    }
    ngtcp2_conn_set_tls_native_handle(conn_, session_);
    return 0;
}

// Each packet is credited to the path given to set_path; the sender's actual address is not looked
// at here.
int ConnectionCore::read_packet(const std::uint8_t* data, std::size_t size) {
    ngtcp2_pkt_info pi{};
    return ngtcp2_conn_read_pkt(conn_, &path_, &pi, data, size, timestamp_now());
}

// Sends until ngtcp2 has nothing more to write or congestion control holds it back (0), or an
// error occurs (negative); that last result is returned. send_packet must be done with the bytes
// when it returns, because the next round overwrites them.
ngtcp2_ssize ConnectionCore::write_packets() {
    const ngtcp2_tstamp now = timestamp_now();
    for (;;) {
        ngtcp2_pkt_info pi{};
        const ngtcp2_ssize n =
            ngtcp2_conn_write_pkt(conn_, nullptr, &pi, send_buffer_.data(), send_buffer_.size(), now);
        if (n <= 0) return n;
        send_packet(send_buffer_.data(), static_cast<std::size_t>(n));
    }
}

// Leaves the packet in send_buffer_ for the caller to send, with its length as the result. A
// positive length does not mean the datagram went in: the packet may hold other frames only, so
// check accepted. The const_cast is there because ngtcp2_vec has no const form; the data is only
// read.
ngtcp2_ssize ConnectionCore::write_datagram_packet(std::span<const std::uint8_t> data, std::uint64_t id,
                                                   int& accepted) {
    ngtcp2_vec vec{const_cast<std::uint8_t*>(data.data()), data.size()};
    ngtcp2_pkt_info pi{};
    return ngtcp2_conn_writev_datagram(conn_, nullptr, &pi, send_buffer_.data(), send_buffer_.size(), &accepted,
                                       NGTCP2_WRITE_DATAGRAM_FLAG_NONE, id, &vec,
                                       data.empty() ? 0 : 1,  // ngtcp2 0.12 asserts on an empty vec
                                       timestamp_now());
}

// Reading and writing packets move this deadline, so a timer must be set again after them. Once
// handle_expiry has run without error, write_packets sends whatever became due, such as a
// retransmission.
std::chrono::steady_clock::time_point ConnectionCore::expiry() const {
    return time_point_of(ngtcp2_conn_get_expiry(conn_));
}

int ConnectionCore::handle_expiry() { return ngtcp2_conn_handle_expiry(conn_, timestamp_now()); }

ngtcp2_connection_close_error ConnectionCore::peer_close_error() const {
    ngtcp2_connection_close_error error;
    ngtcp2_conn_get_connection_close_error(conn_, &error);
    return error;
}

// A TLS failure is reported with its alert, which tells the peer more than the general code for
// the library error would.
ngtcp2_connection_close_error ConnectionCore::local_error_close(int liberr) const {
    if (liberr == NGTCP2_ERR_CRYPTO) return tls_alert_close(ngtcp2_conn_get_tls_alert(conn_));
    return library_error_close(liberr);
}

// In the closing period a close has already been sent, and in the draining period the peer has
// closed and nothing may be sent. Writing the close starts the closing period, so a second call
// sends nothing.
void ConnectionCore::send_close(const ngtcp2_connection_close_error& error) {
    if (conn_ == nullptr || ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_))
        return;
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, nullptr, &pi, send_buffer_.data(),
                                                              send_buffer_.size(), &error, timestamp_now());
    if (n > 0) send_packet(send_buffer_.data(), static_cast<std::size_t>(n));
}

void ConnectionCore::send_application_close(std::uint64_t code, std::string_view reason) {
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_default(&error);
    // error keeps a pointer to reason instead of a copy, which is enough because send_close uses
    // it before returning.
    ngtcp2_connection_close_error_set_application_error(
        &error, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    send_close(error);
}

}  // namespace riduridiz::quic
