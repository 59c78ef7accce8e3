#include "relay_server.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>

#include <asio/ip/v6_only.hpp>
#include <fmt/format.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "relay/quic/connection_core.h"
#include "relay/quic/quic_error_text.h"
#include "relay/quic/tls_client.h"
#include "relay/wire/wire_encode.h"
#include "relay/wire/wire_format.h"
#include "timecode/timecode_text.h"
#include "timecode_envelopes.h"

namespace riduridiz::relay_server {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

namespace {
std::chrono::nanoseconds seconds(double s) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
}
}  // namespace

class RelayServer::Connection : public quic::ConnectionCore, public std::enable_shared_from_this<Connection> {
public:
    Connection(RelayServer& server, unsigned id, asio::ip::udp::endpoint remote)
        : server_(server), id_(id), remote_(remote), expiry_(server.io_), sender_(server.io_),
          closer_(server.io_), silencer_(server.io_), impairment_(server.options_.impairment, server.options_.fps) {}

    // The TLS session points at conn_ref_: it goes first.
    ~Connection() override { release(); }

    bool init(const ngtcp2_pkt_hd& hd) {
        set_path(server_.local_, remote_);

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

        // 0 tells the client that this relay takes no datagrams at all.
        ngtcp2_transport_params params = quic::default_transport_params(
            server_.options_.idle_timeout_ms * NGTCP2_MILLISECONDS,
            server_.options_.refuse_datagrams ? 0 : quic::MAX_DATAGRAM_FRAME_SIZE);
        params.original_dcid = hd.dcid;
        return create_server(hd, quic::random_cid(), quic::default_settings(), params) == 0;
    }

    void on_packet(const std::uint8_t* data, std::size_t size) {
        if (silent_ || gone_) return;
        const int rv = read_packet(data, size);
        if (rv != 0) {
            if (rv == NGTCP2_ERR_DRAINING) {
                finish(quic::describe_peer_close(peer_close_error()));
            } else {
                send_close(local_error_close(rv));
                finish(fmt::format("failed: {}", quic::describe_library_error(rv)));
            }
            return;
        }
        if (handshake_completed_ && !started_) on_established();
        answer_probes();
        flush();
    }

private:
    void send_packet(const std::uint8_t* data, std::size_t size) override { server_.send(remote_, data, size); }
    void on_handshake_completed() override { handshake_completed_ = true; }

    void on_datagram(std::span<const std::uint8_t> data) override {
        wire::Probe probe;
        if (wire::decode_probe(data, probe)) pending_probes_.push_back(probe);
        else server_.event(fmt::format("datagram {} bytes={}", id_, data.size()));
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
        if (!o.start) relay_origin_ns_ = std::chrono::system_clock::now().time_since_epoch() / Nanos(1);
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
                self->in_flight_.clear();
                self->expiry_.cancel();
                self->server_.event(fmt::format("silent {}", self->id_));
            });
        }
    }

    void schedule_send() {
        const RelayOptions& o = server_.options_;
        if (o.impairment.moves_clock()) {
            schedule_relay_clock_send();
            return;
        }
        if (!o.start) {
            schedule_wall_clock_send();
            return;
        }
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
            self->send_timecode(timecode_after(*o.start, frames, integer_rate), std::nullopt);
            self->schedule_send();
        });
    }

    // Wall-clock mode: envelopes per second, one per frame unless --rate
    // says otherwise (a --rate equal to --fps is one per frame as well).
    double wall_clock_send_rate() const {
        const RelayOptions& o = server_.options_;
        if (o.rate > 0 && o.rate != o.fps) return o.rate;
        return static_cast<double>(std::max(1L, std::lround(o.fps)));
    }

    // Wall-clock mode: each envelope goes out when the time of day reaches
    // the grid instant it was scheduled for (a frame boundary when sending
    // once per frame) and carries the label that begins at that instant,
    // computed from the instant itself, never from a clock read after waking.
    // The timer runs on the steady clock; a wake-up that comes before the
    // instant by the wall clock (the two clocks drift apart under NTP
    // slewing) sleeps again for the rest. A wake-up that comes late by more
    // than a period skips the instants that have passed instead of sending
    // stale labels in a burst.
    void schedule_wall_clock_send() {
        const double rate = wall_clock_send_rate();
        const auto wall_now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        const auto steady_now = Clock::now();
        // The first send goes out at the next instant of the grid; so does
        // the next one after the wall clock was set back.
        if (next_instant_ == WallTime{} || next_instant_ - wall_now > seconds(2.0 / rate))
            next_instant_ = next_wall_clock_send(wall_now, rate);
        sender_.expires_at(steady_now + (next_instant_ - wall_now));
        auto self = shared_from_this();
        sender_.async_wait([self](asio::error_code ec) {
            if (ec || self->gone_ || self->silent_) return;
            const auto woke = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
            if (woke < self->next_instant_) {
                self->schedule_wall_clock_send();  // early by the wall clock: the rest of the wait
                return;
            }
            const WallTime instant = self->next_instant_;
            self->send_timecode(wall_clock_timecode_at(instant, self->server_.options_.fps), instant);
            // The next grid instant after the one just sent, or after now
            // when the wake-up came that late.
            self->next_instant_ = next_wall_clock_send(woke, self->wall_clock_send_rate());
            self->schedule_wall_clock_send();
        });
    }

    // The relay's own clock (--clock-ppm, --cue): from the connection's
    // start it runs on from the time of day then (ns since the epoch), or
    // from 0 with --start (ns since the start), as the impairment says.
    // Envelopes go out when it reaches the instants of the same grids as
    // without it, each with the label of its instant by that clock.
    struct GridPoint {
        std::int64_t ns = 0;  // by the relay's clock
        std::uint64_t k = 0;  // --start: the instant's number
    };

    Nanos real_elapsed() const { return std::chrono::duration_cast<Nanos>(Clock::now() - started_at_); }
    std::int64_t relay_now_ns() const { return relay_origin_ns_ + impairment_.relay_elapsed(real_elapsed()).count(); }

    double grid_rate() const {
        const RelayOptions& o = server_.options_;
        if (!o.start) return wall_clock_send_rate();
        return o.rate > 0 ? o.rate : o.fps;
    }

    GridPoint start_grid_point(std::int64_t k) const {
        const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(0, k));
        return {static_cast<std::int64_t>(std::ceil(static_cast<long double>(n) * 1e9L / grid_rate())), n};
    }

    // The first instant of the grid strictly after t.
    GridPoint grid_after(std::int64_t t) const {
        if (!server_.options_.start)
            return {next_wall_clock_send(WallTime(Nanos(t)), grid_rate()).time_since_epoch().count(), 0};
        auto k = static_cast<std::int64_t>(std::floor(static_cast<long double>(t) * grid_rate() / 1e9L));
        GridPoint p = start_grid_point(k);
        while (p.ns <= t) p = start_grid_point(++k);
        return p;
    }

    // The last instant of the grid at or before t (the first one when there
    // is none).
    GridPoint grid_at_or_before(std::int64_t t) const {
        const auto period = static_cast<std::int64_t>(std::ceil(1e9 / grid_rate()));
        GridPoint p = grid_after(t - 2 * period - 1);
        for (GridPoint q = grid_after(p.ns); q.ns <= t; q = grid_after(p.ns)) p = q;
        return p;
    }

    void send_at_grid_point(const GridPoint& p) {
        const RelayOptions& o = server_.options_;
        if (!o.start) {
            const WallTime instant{Nanos(p.ns)};
            send_timecode(wall_clock_timecode_at(instant, o.fps), instant);
            return;
        }
        const unsigned integer_rate = static_cast<unsigned>(std::lround(o.fps));
        const std::uint64_t frames =
            o.step_per_datagram ? p.k : static_cast<std::uint64_t>(std::floor(p.k * o.fps / grid_rate()));
        send_timecode(timecode_after(*o.start, frames, integer_rate), std::nullopt);
    }

    // As in wall-clock mode, a clock set back by more than two periods (a
    // cue back) starts over at the next instant after its time, its labels
    // running again; a wake-up more than a period late (a cue forward) sends
    // the instant running now and goes on from there.
    void schedule_relay_clock_send() {
        const double rate = grid_rate();
        const std::int64_t now = relay_now_ns();
        if (!next_point_ || next_point_->ns - now > std::llround(2e9 / rate)) next_point_ = grid_after(now);
        const Nanos real_now = real_elapsed();
        Nanos due = impairment_.real_elapsed_at(Nanos(next_point_->ns - relay_origin_ns_), real_now);
        // A cue on the way: wake there and look again (back, the clock
        // goes over frames already sent, and sends them again).
        if (const auto cue = impairment_.cue_at(); cue && real_now < *cue) due = std::min(due, *cue);
        sender_.expires_at(started_at_ + due);
        auto self = shared_from_this();
        sender_.async_wait([self, rate](asio::error_code ec) {
            if (ec || self->gone_ || self->silent_) return;
            const std::int64_t woke = self->relay_now_ns();
            const GridPoint next = *self->next_point_;
            if (woke < next.ns) {
                self->schedule_relay_clock_send();
                return;
            }
            self->send_at_grid_point(woke - next.ns >= std::llround(1e9 / rate) ? self->grid_at_or_before(woke) : next);
            self->next_point_ = self->grid_after(woke);
            self->schedule_relay_clock_send();
        });
    }

    void send_timecode(const Timecode& tc, std::optional<WallTime> scheduled) {
        const RelayOptions& o = server_.options_;
        auto datagram = timecode_datagram(tc, o.fps, o.form);
        const TimecodeSending sending{sent_, tc, scheduled};
        ++sent_;
        if (o.impairment.moves_datagrams()) {
            send_impaired(std::move(datagram), sending);
            return;
        }
        sending_ = sending;
        send_datagram(datagram.data(), datagram.size(), &sending.n);
        flush();
    }

    // The emulated network: each envelope waits on a timer of its own until
    // its departure, so that none waits for another or holds up the rest of
    // the connection.
    void send_impaired(std::vector<std::uint8_t> datagram, const TimecodeSending& sending) {
        in_flight_[sending.n] = InFlight{std::move(datagram), sending, nullptr};
        departures_.clear();
        impairment_.depart(sending.n, real_elapsed(), departures_);
        if (!impairment_.holding(sending.n) &&
            std::none_of(departures_.begin(), departures_.end(), [&](const auto& d) { return d.index == sending.n; }))
            in_flight_.erase(sending.n);  // lost
        for (const auto& d : departures_) {
            const auto it = in_flight_.find(d.index);
            if (it == in_flight_.end()) continue;
            it->second.timer = std::make_unique<asio::steady_timer>(server_.io_, started_at_ + d.at);
            auto self = shared_from_this();
            it->second.timer->async_wait([self, index = d.index](asio::error_code ec) {
                if (ec || self->gone_ || self->silent_) return;
                const auto it = self->in_flight_.find(index);
                if (it == self->in_flight_.end()) return;
                const InFlight leaving = std::move(it->second);  // its timer ends with this handler
                self->in_flight_.erase(it);
                self->sending_ = leaving.sending;
                self->send_datagram(leaving.datagram.data(), leaving.datagram.size(), &leaving.sending.n);
                self->flush();
            });
        }
    }

    // `timecode_index`: the envelope's number, for the sending hook.
    void send_datagram(const std::uint8_t* data, std::size_t size, const std::uint64_t* timecode_index = nullptr) {
        if (gone_ || silent_) return;
        int accepted = 0;
        const ngtcp2_ssize n =
            send_datagram_packet(std::span<const std::uint8_t>(data, size), 0, accepted, [&] {
                if (!timecode_index || !accepted) return;
                if (server_.timecode_sending_) server_.timecode_sending_(*timecode_index);
                if (server_.timecode_sending_detail_) server_.timecode_sending_detail_(sending_);
            });
        if (n < 0) {
            server_.event(fmt::format("send failed {} bytes={}: {}", id_, size, quic::describe_library_error(int(n))));
            return;
        }
        if (!accepted) server_.event(fmt::format("datagram held back {} bytes={}", id_, size));
    }

    void flush() {
        if (gone_ || silent_) return;
        if (const ngtcp2_ssize n = write_packets(); n < 0) {
            finish(fmt::format("failed: {}", quic::describe_library_error(int(n))));
            return;
        }
        arm_expiry();
    }

    void arm_expiry() {
        expiry_.expires_at(expiry());
        auto self = shared_from_this();
        expiry_.async_wait([self](asio::error_code ec) {
            if (ec || self->gone_ || self->silent_) return;
            const int rv = self->handle_expiry();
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

    void close_now() {
        const std::string& reason = server_.options_.close_reason;
        send_application_close(0, reason);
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
        in_flight_.clear();
    }

private:
    RelayServer& server_;
    unsigned id_;
    asio::ip::udp::endpoint remote_;
    asio::steady_timer expiry_, sender_, closer_, silencer_;
    ngtcp2_crypto_conn_ref conn_ref_{};
    std::deque<wire::Probe> pending_probes_;
    bool handshake_completed_ = false;
    bool started_ = false;
    bool silent_ = false;
    bool gone_ = false;
    Clock::time_point started_at_{};
    std::uint64_t sent_ = 0;
    WallTime next_instant_{};    // wall-clock mode: when the next envelope goes out
    TimecodeSending sending_{};  // the timecode envelope being sent, for the hook
    NetworkImpairment impairment_;
    std::int64_t relay_origin_ns_ = 0;  // the relay's clock at the start (wall-clock mode)
    std::optional<GridPoint> next_point_;
    struct InFlight {
        std::vector<std::uint8_t> datagram;
        TimecodeSending sending;
        std::unique_ptr<asio::steady_timer> timer;  // none while held back
    };
    std::map<std::uint64_t, InFlight> in_flight_;  // by envelope number
    std::vector<NetworkImpairment::Departure> departures_;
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
