/*
 * Runs a DTLS handshake over memory buffers and turns its result into two SRTP sessions, one per
 * direction. The caller moves the bytes: what the peer sent goes in through receive, and what
 * OpenSSL writes comes out through send_. start must come first; after it receive and onTimer
 * drive the handshake until state_ is kConnected or kFailed. The peer is accepted only if its
 * certificate has the fingerprint given to the constructor, and the four packet methods return
 * false outside kConnected.
 */
#include "janus/webrtc/dtls_srtp.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>

#include <cstring>
#include <mutex>

namespace lumo {
namespace janus {
namespace {

constexpr size_t kKeyLength = SrtpSession::kMasterKeySize;
constexpr size_t kMaxSaltLength = SrtpSession::kMaxMasterSaltSize;
constexpr int kDtlsMtu = 1200;
// Ours first: AES-GCM is the cheaper per packet where the processor has AES
// and carry-less multiply instructions; AES-CM with HMAC-SHA1 for peers
// without it.
constexpr char kSrtpProfiles[] = "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80";

int acceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }  // checked by fingerprint

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string opensslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

DtlsSrtp::DtlsSrtp(std::shared_ptr<const DtlsIdentity> identity, bool client,
                   std::string remoteFingerprint, Send send)
    : identity_(std::move(identity)),
      client_(client),
      remoteFingerprint_(upper(std::move(remoteFingerprint))),
      send_(std::move(send)) {}

DtlsSrtp::~DtlsSrtp() {
  if (ssl_) SSL_free(ssl_);  // frees its BIOs
  if (context_) SSL_CTX_free(context_);
}

void DtlsSrtp::fail(const std::string& why) {
  if (state_ == State::kFailed) return;
  state_ = State::kFailed;
  failure_ = why;
}

void DtlsSrtp::start() {
  if (state_ != State::kNew) return;
  context_ = SSL_CTX_new(DTLS_method());
  // SSL_CTX_set_tlsext_use_srtp returns 0 on success, the reverse of the calls before it, hence
  // the != 0.
  if (!context_ || SSL_CTX_use_certificate(context_, identity_->certificate()) != 1 ||
      SSL_CTX_use_PrivateKey(context_, identity_->key()) != 1 ||
      SSL_CTX_set_tlsext_use_srtp(context_, kSrtpProfiles) != 0) {
    return fail("DTLS set-up failed: " + opensslError());
  }
  // As a server we must ask for the client's certificate and refuse a client without one, or there
  // would be nothing to compare with the fingerprint.
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                     acceptAnyCertificate);
  SSL_CTX_set_min_proto_version(context_, DTLS1_2_VERSION);
  ssl_ = SSL_new(context_);
  if (!ssl_) return fail("DTLS set-up failed: " + opensslError());
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // An empty memory BIO now reads as "try again later" instead of end of file, so a handshake
  // short of input gives SSL_ERROR_WANT_READ.
  BIO_set_mem_eof_return(in, -1);
  BIO_set_mem_eof_return(out, -1);
  SSL_set_bio(ssl_, in, out);
  SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
  SSL_set_mtu(ssl_, kDtlsMtu);
  DTLS_set_link_mtu(ssl_, kDtlsMtu);
  if (client_) {
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
  state_ = State::kHandshaking;
  // A client sends its first flight here; a server finds no input yet and waits for receive.
  advanceHandshake();
}

void DtlsSrtp::receive(const uint8_t* data, size_t size) {
  if (!ssl_ || state_ == State::kFailed) return;
  BIO_write(SSL_get_rbio(ssl_), data, static_cast<int>(size));
  if (state_ == State::kHandshaking) {
    advanceHandshake();
    return;
  }
  // After the handshake only alerts and retransmitted flights arrive.
  uint8_t buffer[2048];
  // Reading is what makes OpenSSL process these records; application data that comes out is
  // dropped.
  while (SSL_read(ssl_, buffer, sizeof buffer) > 0) {
  }
  if (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) fail("the peer closed DTLS");
  flushOutgoing();
}

void DtlsSrtp::onTimer() {
  if (state_ != State::kHandshaking || !ssl_) return;
  // Resends the last flight if OpenSSL's own timer has run out and does nothing before that.
  DTLSv1_handle_timeout(ssl_);
  flushOutgoing();
}

void DtlsSrtp::advanceHandshake() {
  const int result = SSL_do_handshake(ssl_);
  // Flushed before the result is looked at, so that our last flight still leaves when the
  // handshake is complete, and an alert when it failed.
  flushOutgoing();
  if (result == 1) {
    const std::string seen = certificateFingerprint(SSL_get0_peer_certificate(ssl_));
    // acceptAnyCertificate let every certificate through, so this comparison alone ties the
    // connection to the SDP. The empty test keeps a missing fingerprint from matching an empty
    // remoteFingerprint_.
    if (seen.empty() || seen != remoteFingerprint_) {
      return fail("the peer's DTLS certificate does not match its SDP fingerprint");
    }
    if (!makeSrtpSessions()) return;
    state_ = State::kConnected;
    return;
  }
  const int error = SSL_get_error(ssl_, result);
  if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
    fail("DTLS handshake failed: " + opensslError());
  }
}

void DtlsSrtp::flushOutgoing() {
  BIO* out = SSL_get_wbio(ssl_);
  uint8_t buffer[4096];
  int n;
  while ((n = BIO_read(out, buffer, sizeof buffer)) > 0) send_(buffer, static_cast<size_t>(n));
}

bool DtlsSrtp::makeSrtpSessions() {
  const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
  if (!profile) {
    fail("the peer agreed on no SRTP profile");
    return false;
  }
  SrtpSession::Suite suite;
  if (profile->id == SRTP_AEAD_AES_128_GCM) {
    suite = SrtpSession::Suite::kAeadAes128Gcm;
  } else if (profile->id == SRTP_AES128_CM_SHA1_80) {
    suite = SrtpSession::Suite::kAesCm128HmacSha1_80;
  } else {
    fail(std::string("SRTP profile not offered: ") + profile->name);
    return false;
  }
  suite_ = suite;
  const size_t saltLength = SrtpSession::masterSaltSize(suite);
  uint8_t material[2 * (kKeyLength + kMaxSaltLength)];
  const size_t materialSize = 2 * (kKeyLength + saltLength);
  static const char kLabel[] = "EXTRACTOR-dtls_srtp";
  if (SSL_export_keying_material(ssl_, material, materialSize, kLabel, sizeof kLabel - 1, nullptr,
                                 0, 0) != 1) {
    fail("no SRTP keys from DTLS: " + opensslError());
    return false;
  }
  // client key, server key, client salt, server salt
  uint8_t clientKey[kKeyLength + kMaxSaltLength];
  uint8_t serverKey[kKeyLength + kMaxSaltLength];
  // With 16-byte keys and 12-byte salts, for example, the client key is at 0, the server key at
  // 16, the client salt at 32 and the server salt at 44.
  std::memcpy(clientKey, material, kKeyLength);
  std::memcpy(serverKey, material + kKeyLength, kKeyLength);
  std::memcpy(clientKey + kKeyLength, material + 2 * kKeyLength, saltLength);
  std::memcpy(serverKey + kKeyLength, material + 2 * kKeyLength + saltLength, saltLength);
  // Each side sends with the keys of its own role, so the other role's keys read what arrives.
  outbound_ = client_ ? SrtpSession::create(suite, clientKey, clientKey + kKeyLength)
                      : SrtpSession::create(suite, serverKey, serverKey + kKeyLength);
  inbound_ = client_ ? SrtpSession::create(suite, serverKey, serverKey + kKeyLength)
                     : SrtpSession::create(suite, clientKey, clientKey + kKeyLength);
  // A plain memset of buffers about to go out of scope could be optimised away. Wiping before the
  // check below covers refused keys too.
  OPENSSL_cleanse(material, sizeof material);
  OPENSSL_cleanse(clientKey, sizeof clientKey);
  OPENSSL_cleanse(serverKey, sizeof serverKey);
  if (!outbound_ || !inbound_) {
    fail("SRTP keys refused");
    return false;
  }
  return true;
}

bool DtlsSrtp::protectRtp(std::vector<uint8_t>* packet) {
  // The state test must come first: the sessions exist only once makeSrtpSessions has succeeded.
  return state_ == State::kConnected && outbound_->protectRtp(packet);
}

bool DtlsSrtp::protectRtcp(std::vector<uint8_t>* packet) {
  return state_ == State::kConnected && outbound_->protectRtcp(packet);
}

bool DtlsSrtp::unprotectRtp(uint8_t* packet, int* size) {
  return state_ == State::kConnected && inbound_->unprotectRtp(packet, size);
}

bool DtlsSrtp::unprotectRtcp(uint8_t* packet, int* size) {
  return state_ == State::kConnected && inbound_->unprotectRtcp(packet, size);
}

}  // namespace janus
}  // namespace lumo
