#include "relay_server.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>

#include <asio/ip/v6_only.hpp>
#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "relay/quic/quic_clock.h"
#include "relay/quic/quic_error_text.h"
#include "relay/quic/tls_client.h"
#include "relay/wire/wire_encode.h"
#include "relay/wire/wire_format.h"
#include "timecode/timecode_text.h"
#include "timecode_envelopes.h"

namespace riduridiz::relay_server {

using quic::timestamp_now;
using Clock = std::chrono::steady_clock;

namespace {
constexpr std::size_t CID_LENGTH = 18;
constexpr std::size_t SEND_BUFFER = 1500;

std::chrono::nanoseconds seconds(double s) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
}
}  // namespace

class RelayServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(RelayServer& server, unsigned id, asio::ip::udp::endpoint remote)
        : server_(server), id_(id), remote_(remote), expiry_(server.io_), sender_(server.io_),
          closer_(server.io_), silencer_(server.io_), buffer_(SEND_BUFFER) {}

    ~Connection() {
        if (conn_ != nullptr) ngtcp2_conn_del(conn_);
        if (session_ != nullptr) gnutls_deinit(session_);
    }

    bool init(const ngtcp2_pkt_hd& hd) {
        std::memcpy(&local_addr_, server_.local_.data(), server_.local_.size());
        std::memcpy(&remote_addr_, remote_.data(), remote_.size());
        path_.local.addr = &local_addr_.sa;
        path_.local.addrlen = static_cast<ngtcp2_socklen>(server_.local_.size());
        path_.remote.addr = &remote_addr_.sa;
        path_.remote.addrlen = static_cast<ngtcp2_socklen>(remote_.size());

        if (gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET | GNUTLS_NO_END_OF_EARLY_DATA) != 0)
            return false;
        if (ngtcp2_crypto_gnutls_configure_server_session(session_) != 0) return false;
        if (gnutls_priority_set_direct(session_, quic::TLS13_PRIORITY, nullptr) != 0) return false;
        if (gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, server_.credentials_) != 0) return false;
        const std::string& alpn = server_.options_.alpn;
        gnutls_datum_t proto{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn.data())),
                             static_cast<unsigned>(alpn.size())};
        if (gnutls_alpn_set_protocols(session_, &proto, 1, 0) != 0) return false;
        conn_ref_.get_conn = [](ngtcp2_crypto_conn_ref* ref) { return static_cast<Connection*>(ref->user_data)->conn_; };
        conn_ref_.user_data = this;
        gnutls_session_set_ptr(session_, &conn_ref_);

        ngtcp2_callbacks cb{};
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
        cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
        cb.encrypt = ngtcp2_crypto_encrypt_cb;
        cb.decrypt = ngtcp2_crypto_decrypt_cb;
        cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
        cb.update_key = ngtcp2_crypto_update_key_cb;
        cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
        cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
        cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
        cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
        cb.rand = [](std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) {
            gnutls_rnd(GNUTLS_RND_RANDOM, dest, len);
        };
        cb.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t len, void*) {
            gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, len);
            cid->datalen = len;
            gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN);
            return 0;
        };
        cb.handshake_completed = [](ngtcp2_conn*, void* user) {
            static_cast<Connection*>(user)->handshake_completed_ = true;
            return 0;
        };
        cb.recv_datagram = [](ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t size, void* user) {
            static_cast<Connection*>(user)->on_datagram(data, size);
            return 0;
        };

        ngtcp2_settings settings;
        ngtcp2_settings_default(&settings);
        settings.initial_ts = timestamp_now();
        ngtcp2_transport_params params;
        ngtcp2_transport_params_default(&params);
        params.initial_max_streams_bidi = 0;
        params.initial_max_streams_uni = 0;
        params.max_idle_timeout = server_.options_.idle_timeout_ms * NGTCP2_MILLISECONDS;
        // 0 tells the client that this relay takes no datagrams at all.
        params.max_datagram_frame_size = server_.options_.refuse_datagrams ? 0 : 65535;
        params.original_dcid = hd.dcid;

        ngtcp2_cid scid{};
        scid.datalen = CID_LENGTH;
        gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);
        if (ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path_, hd.version, &cb, &settings, &params, nullptr,
                                   this) != 0) {
            conn_ = nullptr;
            return false;
        }
        ngtcp2_conn_set_tls_native_handle(conn_, session_);
        return true;
    }

    void on_packet(const std::uint8_t* data, std::size_t size) {
        if (silent_ || gone_) return;
        ngtcp2_pkt_info pi{};
        const int rv = ngtcp2_conn_read_pkt(conn_, &path_, &pi, data, size, timestamp_now());
        if (rv != 0) {
            if (rv == NGTCP2_ERR_DRAINING) {
                ngtcp2_connection_close_error ce;
                ngtcp2_conn_get_connection_close_error(conn_, &ce);
                finish(quic::describe_peer_close(ce));
            } else {
                ngtcp2_connection_close_error ce;
                ngtcp2_connection_close_error_default(&ce);
                if (rv == NGTCP2_ERR_CRYPTO)
                    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ce, ngtcp2_conn_get_tls_alert(conn_),
                                                                                nullptr, 0);
                else
                    ngtcp2_connection_close_error_set_transport_error_liberr(&ce, rv, nullptr, 0);
                write_close(ce);
                finish(fmt::format("failed: {}", quic::describe_library_error(rv)));
            }
            return;
        }
        if (handshake_completed_ && !started_) on_established();
        answer_probes();
        flush();
    }

private:
    void on_datagram(const std::uint8_t* data, std::size_t size) {
        wire::Probe probe;
        if (wire::decode_probe(std::span<const std::uint8_t>(data, size), probe)) pending_probes_.push_back(probe);
        else server_.event(fmt::format("datagram {} bytes={}", id_, size));
    }

    void answer_probes() {
        while (!pending_probes_.empty()) {
            const wire::Probe probe = pending_probes_.front();
            pending_probes_.pop_front();
            server_.event(fmt::format("probe {} ticks={} best={}", id_, probe.ticks, probe.best_rtt_ticks));
            const auto reply = wire::encode_probe_reply(probe.ticks, probe.best_rtt_ticks);
            send_datagram(reply.data(), reply.size());
        }
    }

    void on_established() {
        started_ = true;
        gnutls_datum_t selected{};
        std::string alpn = "none";
        if (gnutls_alpn_get_selected_protocol(session_, &selected) == 0)
            alpn.assign(reinterpret_cast<const char*>(selected.data), selected.size);
        server_.event(fmt::format("connected {} alpn={}", id_, alpn));
        const RelayOptions& o = server_.options_;
        if (o.junk) {
            for (const auto& d : junk_datagrams(o.fps)) send_datagram(d.data(), d.size());
            server_.event(fmt::format("junk {} sent", id_));
        }
        started_at_ = Clock::now();
        if (o.send_timecode) schedule_send();
        auto self = shared_from_this();
        if (o.close_after_s >= 0) {
            closer_.expires_after(seconds(o.close_after_s));
            closer_.async_wait([self](asio::error_code ec) {
                if (!ec && !self->gone_) self->close_now();
            });
        }
        if (o.silent_after_s >= 0) {
            silencer_.expires_after(seconds(o.silent_after_s));
            silencer_.async_wait([self](asio::error_code ec) {
                if (ec || self->gone_) return;
                self->silent_ = true;
                self->sender_.cancel();
                self->expiry_.cancel();
                self->server_.event(fmt::format("silent {}", self->id_));
            });
        }
    }

    void schedule_send() {
        const RelayOptions& o = server_.options_;
        const double rate = o.rate > 0 ? o.rate : o.fps;
        const auto due = started_at_ + seconds(static_cast<double>(sent_) / rate);
        sender_.expires_at(due);
        auto self = shared_from_this();
        sender_.async_wait([self, rate](asio::error_code ec) {
            if (ec || self->gone_ || self->silent_) return;
            const RelayOptions& o = self->server_.options_;
            const unsigned integer_rate = static_cast<unsigned>(std::lround(o.fps));
            const std::uint64_t frames = o.step_per_datagram
                                             ? self->sent_
                                             : static_cast<std::uint64_t>(std::floor(self->sent_ * o.fps / rate));
            const Timecode tc = o.start ? timecode_after(*o.start, frames, integer_rate) : wall_clock_timecode(o.fps);
            const auto datagram = timecode_datagram(tc, o.fps, o.form);
            self->send_datagram(datagram.data(), datagram.size(), &self->sent_);
            self->flush();
            ++self->sent_;
            self->schedule_send();
        });
    }

    // `timecode_index`: the envelope's number, for the sending hook.
    void send_datagram(const std::uint8_t* data, std::size_t size, const std::uint64_t* timecode_index = nullptr) {
        if (gone_ || silent_) return;
        ngtcp2_vec vec{const_cast<std::uint8_t*>(data), size};
        int accepted = 0;
        ngtcp2_pkt_info pi{};
        const ngtcp2_ssize n = ngtcp2_conn_writev_datagram(conn_, nullptr, &pi, buffer_.data(), buffer_.size(),
                                                           &accepted, NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0, &vec,
                                                           size == 0 ? 0 : 1,  // ngtcp2 0.12 asserts on an empty vec
                                                           timestamp_now());
        if (n < 0) {
            server_.event(fmt::format("send failed {} bytes={}: {}", id_, size, quic::describe_library_error(int(n))));
            return;
        }
        if (n > 0) {
            if (timecode_index && accepted && server_.timecode_sending_) server_.timecode_sending_(*timecode_index);
            server_.send(remote_, buffer_.data(), static_cast<std::size_t>(n));
        }
        if (!accepted) server_.event(fmt::format("datagram held back {} bytes={}", id_, size));
    }

    void flush() {
        if (gone_ || silent_) return;
        for (;;) {
            ngtcp2_pkt_info pi{};
            const ngtcp2_ssize n = ngtcp2_conn_write_pkt(conn_, nullptr, &pi, buffer_.data(), buffer_.size(),
                                                         timestamp_now());
            if (n < 0) {
                finish(fmt::format("failed: {}", quic::describe_library_error(int(n))));
                return;
            }
            if (n == 0) break;
            server_.send(remote_, buffer_.data(), static_cast<std::size_t>(n));
        }
        arm_expiry();
    }

    void arm_expiry() {
        expiry_.expires_at(quic::time_point_of(ngtcp2_conn_get_expiry(conn_)));
        auto self = shared_from_this();
        expiry_.async_wait([self](asio::error_code ec) {
            if (ec || self->gone_ || self->silent_) return;
            const int rv = ngtcp2_conn_handle_expiry(self->conn_, timestamp_now());
            if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
                self->finish("timed out");
                return;
            }
            if (rv != 0) {
                self->finish(fmt::format("failed: {}", quic::describe_library_error(rv)));
                return;
            }
            self->flush();
        });
    }

    void write_close(const ngtcp2_connection_close_error& ce) {
        ngtcp2_pkt_info pi{};
        const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, nullptr, &pi, buffer_.data(),
                                                                  buffer_.size(), &ce, timestamp_now());
        if (n > 0) server_.send(remote_, buffer_.data(), static_cast<std::size_t>(n));
    }

    void close_now() {
        const std::string& reason = server_.options_.close_reason;
        ngtcp2_connection_close_error ce;
        ngtcp2_connection_close_error_default(&ce);
        ngtcp2_connection_close_error_set_application_error(
            &ce, 0, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
        write_close(ce);
        server_.event(fmt::format("closing {}: {}", id_, reason));
        finish("closed");
    }

public:
    // Ends this connection's life in the relay: no more timers, no packets.
    void finish(const std::string& why) {
        if (gone_) return;
        gone_ = true;
        server_.event(fmt::format("closed {}: {}", id_, why));
        drop();
        server_.forget(remote_);
    }

    void drop() {
        gone_ = true;
        expiry_.cancel();
        sender_.cancel();
        closer_.cancel();
        silencer_.cancel();
    }

private:
    RelayServer& server_;
    unsigned id_;
    asio::ip::udp::endpoint remote_;
    asio::steady_timer expiry_, sender_, closer_, silencer_;
    std::vector<std::uint8_t> buffer_;
    gnutls_session_t session_ = nullptr;
    ngtcp2_conn* conn_ = nullptr;
    ngtcp2_crypto_conn_ref conn_ref_{};
    ngtcp2_path path_{};
    ngtcp2_sockaddr_union local_addr_{}, remote_addr_{};
    std::deque<wire::Probe> pending_probes_;
    bool handshake_completed_ = false;
    bool started_ = false;
    bool silent_ = false;
    bool gone_ = false;
    Clock::time_point started_at_{};
    std::uint64_t sent_ = 0;
};

RelayServer::RelayServer(asio::io_context& io, RelayOptions options, EventSink events)
    : io_(io), options_(std::move(options)), events_(std::move(events)), socket_(io), buffer_(65536) {}

RelayServer::~RelayServer() {
    stop();
    connections_.clear();
    if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
}

void RelayServer::event(const std::string& line) {
    if (events_) events_(line);
}

bool RelayServer::start(std::string& error_out) {
    int rv = gnutls_certificate_allocate_credentials(&credentials_);
    if (rv == 0)
        rv = gnutls_certificate_set_x509_key_file(credentials_, options_.cert_file.c_str(), options_.key_file.c_str(),
                                                  GNUTLS_X509_FMT_PEM);
    if (rv < 0) {
        error_out = fmt::format("cannot load certificate {} / key {}: {}", options_.cert_file, options_.key_file,
                                gnutls_strerror(rv));
        return false;
    }
    asio::error_code ec;
    const auto address = asio::ip::make_address(options_.address, ec);
    if (ec) {
        error_out = "invalid address " + options_.address;
        return false;
    }
    const asio::ip::udp::endpoint endpoint(address, options_.port);
    socket_.open(endpoint.protocol(), ec);
    if (!ec && address.is_v6()) socket_.set_option(asio::ip::v6_only(true), ec);
    if (!ec) socket_.bind(endpoint, ec);
    if (!ec) local_ = socket_.local_endpoint(ec);
    if (ec) {
        error_out = fmt::format("cannot listen on {}: {}", options_.address, ec.message());
        return false;
    }
    event(fmt::format("listening on {}", address.is_v6() ? fmt::format("[{}]:{}", local_.address().to_string(),
                                                                        local_.port())
                                                          : fmt::format("{}:{}", local_.address().to_string(),
                                                                        local_.port())));
    receive();
    return true;
}

void RelayServer::stop() {
    if (stopped_) return;
    stopped_ = true;
    for (auto& [endpoint, connection] : connections_) connection->drop();
    connections_.clear();
    asio::error_code ec;
    socket_.close(ec);
}

void RelayServer::receive() {
    socket_.async_receive_from(asio::buffer(buffer_), from_, [this](asio::error_code ec, std::size_t n) {
        if (stopped_ || ec == asio::error::operation_aborted) return;
        if (!ec) on_packet(buffer_.data(), n);
        receive();
    });
}

void RelayServer::on_packet(const std::uint8_t* data, std::size_t size) {
    auto it = connections_.find(from_);
    if (it == connections_.end()) {
        ngtcp2_pkt_hd hd;
        if (ngtcp2_accept(&hd, data, size) != 0) return;
        auto connection = std::make_shared<Connection>(*this, next_id_, from_);
        if (!connection->init(hd)) {
            event(fmt::format("accept failed from {}", from_.address().to_string()));
            return;
        }
        event(fmt::format("accepted {} from {}", next_id_, from_.address().to_string()));
        ++next_id_;
        it = connections_.emplace(from_, std::move(connection)).first;
    }
    auto keep = it->second;
    keep->on_packet(data, size);
}

void RelayServer::send(const asio::ip::udp::endpoint& to, const std::uint8_t* data, std::size_t size) {
    asio::error_code ec;
    socket_.send_to(asio::buffer(data, size), to, 0, ec);
}

void RelayServer::forget(const asio::ip::udp::endpoint& remote) { connections_.erase(remote); }

}  // namespace riduridiz::relay_server
