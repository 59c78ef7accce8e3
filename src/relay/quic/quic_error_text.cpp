/*
 * Turns ngtcp2 close records, transport error codes and library error numbers into the wording the
 * log shows. A close by the peer enters at describe_peer_close, which picks the text by close type
 * and, for a transport close, passes the code on to describe_transport_code. Errors raised by the
 * local library take a separate path through describe_library_error and carry no peer text.
 * Nothing here keeps state, so the functions can be called in any order.
 */
#include "relay/quic/quic_error_text.h"

#include <string_view>

#include <fmt/format.h>
#include <gnutls/gnutls.h>

namespace riduridiz::quic {

namespace {

std::string reason_text(const ngtcp2_connection_close_error& error) {
    // An empty result means no reason was given; describe_peer_close tests for it to leave out the
    // separator after a transport error.
    if (error.reason == nullptr || error.reasonlen == 0) return {};
    // The reason is the peer's bytes: keep printable ASCII, escape the rest.
    std::string out;
    // A newline byte comes out as the four characters \x0a, so a reason cannot break a log line. A
    // backslash is printable and passes unchanged: the text is for reading, not for decoding back.
    for (std::size_t i = 0; i < error.reasonlen; ++i) {
        const unsigned char c = error.reason[i];
        if (c >= 0x20 && c < 0x7f) out.push_back(static_cast<char>(c));
        else out += fmt::format("\\x{:02x}", c);
    }
    return out;
}

}  // namespace

std::string describe_transport_code(std::uint64_t code) {
    // QUIC sets aside 256 codes for TLS alerts, with the alert in the low byte: 0x178 minus 0x100
    // is alert 120. The range is handled first because the switch below only matches single
    // values.
    if (code >= NGTCP2_CRYPTO_ERROR && code <= NGTCP2_CRYPTO_ERROR + 0xff) {
        const auto alert = static_cast<unsigned>(code - NGTCP2_CRYPTO_ERROR);
        // GnuTLS returns null for an alert it has no name for; the number alone is shown then.
        const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
        if (name != nullptr) return fmt::format("the cryptographic handshake failed: error {} ({})", alert, name);
        return fmt::format("the cryptographic handshake failed: error {}", alert);
    }
    switch (code) {
    case NGTCP2_NO_ERROR: return "no error";
    case NGTCP2_INTERNAL_ERROR: return "the peer hit an internal error";
    case NGTCP2_CONNECTION_REFUSED: return "the connection was refused";
    case NGTCP2_FLOW_CONTROL_ERROR: return "flow control error";
    case NGTCP2_STREAM_LIMIT_ERROR: return "stream limit error";
    case NGTCP2_STREAM_STATE_ERROR: return "stream state error";
    case NGTCP2_FINAL_SIZE_ERROR: return "final size error";
    case NGTCP2_FRAME_ENCODING_ERROR: return "frame encoding error";
    case NGTCP2_TRANSPORT_PARAMETER_ERROR: return "transport parameter error";
    case NGTCP2_CONNECTION_ID_LIMIT_ERROR: return "connection ID limit error";
    case NGTCP2_PROTOCOL_VIOLATION: return "protocol violation";
    case NGTCP2_INVALID_TOKEN: return "invalid token";
    case NGTCP2_APPLICATION_ERROR: return "application error";
    case NGTCP2_CRYPTO_BUFFER_EXCEEDED: return "crypto buffer exceeded";
    case NGTCP2_KEY_UPDATE_ERROR: return "key update error";
    case NGTCP2_AEAD_LIMIT_REACHED: return "AEAD limit reached";
    case NGTCP2_NO_VIABLE_PATH: return "no viable path";
    default: return fmt::format("transport error {:#x}", code);
    }
}

std::string describe_peer_close(const ngtcp2_connection_close_error& error) {
    const std::string reason = reason_text(error);
    switch (error.type) {
    // The error code of an application close belongs to the application's own numbering, so it is
    // not looked up among the transport codes.
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION:
        return "closed by peer: " + reason;
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_VERSION_NEGOTIATION:
        return "peer doesn't implement any supported version";
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_IDLE_CLOSE:
        return "timed out";
    // Transport closes land here, and so does a type not listed above. A flow control error with
    // the reason "too much" reads "aborted by peer: flow control error: too much".
    default: {
        std::string text = "aborted by peer: " + describe_transport_code(error.error_code);
        if (!reason.empty()) text += ": " + reason;
        return text;
    }
    }
}

std::string describe_library_error(int liberr) {
    // Timeouts and version mismatches use the same words as describe_peer_close, so one cause
    // reads alike on either path. Codes without a case fall to the general text at the end.
    switch (liberr) {
    case NGTCP2_ERR_IDLE_CLOSE:
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT: return "timed out";
    case NGTCP2_ERR_RECV_VERSION_NEGOTIATION:
    case NGTCP2_ERR_VERSION_NEGOTIATION_FAILURE: return "peer doesn't implement any supported version";
    case NGTCP2_ERR_CONNECTION_ID_LIMIT:
    case NGTCP2_ERR_CONN_ID_BLOCKED: return "CIDs exhausted";
    case NGTCP2_ERR_NOMEM: return "out of memory";
    case NGTCP2_ERR_CRYPTO: return "the cryptographic handshake failed";
    case NGTCP2_ERR_PROTO:
    case NGTCP2_ERR_FRAME_ENCODING:
    case NGTCP2_ERR_ACK_FRAME:
    case NGTCP2_ERR_TRANSPORT_PARAM:
    case NGTCP2_ERR_REQUIRED_TRANSPORT_PARAM:
    case NGTCP2_ERR_MALFORMED_TRANSPORT_PARAM: return "the peer violated the QUIC protocol";
    case NGTCP2_ERR_FLOW_CONTROL:
    case NGTCP2_ERR_STREAM_LIMIT:
    case NGTCP2_ERR_FINAL_SIZE:
    case NGTCP2_ERR_STREAM_STATE: return "the peer violated stream limits";
    case NGTCP2_ERR_PKT_NUM_EXHAUSTED: return "packet numbers exhausted";
    case NGTCP2_ERR_AEAD_LIMIT_REACHED: return "AEAD limit reached";
    case NGTCP2_ERR_NO_VIABLE_PATH: return "no viable path";
    case NGTCP2_ERR_CALLBACK_FAILURE: return "internal failure while handling a packet";
    default: return "internal QUIC error";
    }
}

}  // namespace riduridiz::quic
