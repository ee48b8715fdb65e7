// The SRTP profile DTLS agrees on with a peer that offers its own list (a
// plain OpenSSL endpoint, either role), and the keys each side takes from
// the handshake: what we protect, libsrtp2 keyed from the peer's side of
// the handshake reads.
#include "janus/webrtc/dtls_srtp.h"

#include <gtest/gtest.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <deque>

#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {
namespace {

using Datagram = std::vector<uint8_t>;

// A DTLS endpoint on OpenSSL alone, offering the given SRTP profiles.
class PlainPeer {
 public:
  PlainPeer(const DtlsIdentity& identity, const char* profiles, bool client) : client_(client) {
    context_ = SSL_CTX_new(DTLS_method());
    EXPECT_EQ(SSL_CTX_use_certificate(context_, identity.certificate()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey(context_, identity.key()), 1);
    EXPECT_EQ(SSL_CTX_set_tlsext_use_srtp(context_, profiles), 0);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    ssl_ = SSL_new(context_);
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    BIO_set_mem_eof_return(SSL_get_rbio(ssl_), -1);
    if (client) {
      SSL_set_connect_state(ssl_);
    } else {
      SSL_set_accept_state(ssl_);
    }
  }
  ~PlainPeer() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
  }

  // Runs the handshake on what arrived; what it answers goes to out.
  void step(std::deque<Datagram>* in, std::deque<Datagram>* out) {
    while (!in->empty()) {
      BIO_write(SSL_get_rbio(ssl_), in->front().data(), static_cast<int>(in->front().size()));
      in->pop_front();
    }
    if (SSL_do_handshake(ssl_) == 1) done_ = true;
    uint8_t buffer[4096];
    int n;
    while ((n = BIO_read(SSL_get_wbio(ssl_), buffer, sizeof buffer)) > 0) {
      out->emplace_back(buffer, buffer + n);
    }
  }
  bool done() const { return done_; }
  bool client() const { return client_; }
  SSL* ssl() { return ssl_; }

 private:
  const bool client_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool done_ = false;
};

struct ProfileCase {
  const char* peerProfiles;
  bool peerIsClient;
  bool connects;
  SrtpSession::Suite suite;
};

class DtlsSrtpProfileTest : public testing::TestWithParam<ProfileCase> {};

TEST_P(DtlsSrtpProfileTest, AgreesOnTheProfileAndItsKeys) {
  const ProfileCase& c = GetParam();
  auto identity = DtlsIdentity::shared();
  ASSERT_TRUE(identity);
  PlainPeer peer(*identity, c.peerProfiles, c.peerIsClient);
  std::deque<Datagram> toUs;
  std::deque<Datagram> toPeer;
  DtlsSrtp ours(identity, !c.peerIsClient, identity->fingerprint(),
                [&](const uint8_t* data, size_t size) { toPeer.emplace_back(data, data + size); });
  ours.start();
  for (int round = 0; round < 20 && ours.state() == DtlsSrtp::State::kHandshaking; ++round) {
    peer.step(&toPeer, &toUs);
    while (!toUs.empty()) {
      ours.receive(toUs.front().data(), toUs.front().size());
      toUs.pop_front();
    }
  }
  if (!c.connects) {
    EXPECT_EQ(ours.state(), DtlsSrtp::State::kFailed);
    EXPECT_NE(ours.failure().find("SRTP"), std::string::npos) << ours.failure();
    return;
  }
  ASSERT_EQ(ours.state(), DtlsSrtp::State::kConnected) << ours.failure();
  peer.step(&toPeer, &toUs);  // our last flight, when we were the client
  ASSERT_TRUE(peer.done());
  EXPECT_EQ(ours.suite(), c.suite);
  const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(peer.ssl());
  ASSERT_NE(profile, nullptr);
  const bool gcm = c.suite == SrtpSession::Suite::kAeadAes128Gcm;
  EXPECT_EQ(profile->id, gcm ? SRTP_AEAD_AES_128_GCM : SRTP_AES128_CM_SHA1_80);

  // libsrtp2 reads our packets with the keys of the peer's side: those we
  // send with are the DTLS client's when we are the client.
  const size_t saltSize = SrtpSession::masterSaltSize(c.suite);
  uint8_t material[2 * (16 + 14)];
  static const char kLabel[] = "EXTRACTOR-dtls_srtp";
  ASSERT_EQ(SSL_export_keying_material(peer.ssl(), material, 2 * (16 + saltSize), kLabel,
                                       sizeof kLabel - 1, nullptr, 0, 0),
            1);
  const bool oursIsClient = !c.peerIsClient;
  uint8_t key[16 + 14];
  std::memcpy(key, material + (oursIsClient ? 0 : 16), 16);
  std::memcpy(key + 16, material + 32 + (oursIsClient ? 0 : saltSize), saltSize);
  srtp_init();
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof policy);
  if (gcm) {
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
  } else {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  }
  policy.ssrc.type = ssrc_any_inbound;
  policy.key = key;
  policy.window_size = 1024;
  srtp_t reader = nullptr;
  ASSERT_EQ(srtp_create(&reader, &policy), srtp_err_status_ok);
  std::vector<uint8_t> plain(kRtpHeaderSize + 300, 0x42);
  writeRtpHeader(RtpHeader{true, 96, 4321, 90000, 0x01020304}, plain.data());
  std::vector<uint8_t> packet = plain;
  ASSERT_TRUE(ours.protectRtp(&packet));
  EXPECT_EQ(packet.size(), plain.size() + ours.rtpTrailerSize());
  int size = static_cast<int>(packet.size());
  EXPECT_EQ(srtp_unprotect(reader, packet.data(), &size), srtp_err_status_ok);
  EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + size), plain);
  srtp_dealloc(reader);
}

constexpr auto kGcm = SrtpSession::Suite::kAeadAes128Gcm;
constexpr auto kCm = SrtpSession::Suite::kAesCm128HmacSha1_80;

// The DTLS server picks by its own order: Janus's list (AES-256-GCM, then
// AES-128-GCM, then AES-CM) gives AES-128-GCM in either role.
INSTANTIATE_TEST_SUITE_P(
    Profiles, DtlsSrtpProfileTest,
    testing::Values(
        ProfileCase{"SRTP_AEAD_AES_256_GCM:SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80", true,
                    true, kGcm},
        ProfileCase{"SRTP_AEAD_AES_256_GCM:SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80", false,
                    true, kGcm},
        ProfileCase{"SRTP_AES128_CM_SHA1_80:SRTP_AEAD_AES_128_GCM", true, true, kGcm},
        ProfileCase{"SRTP_AES128_CM_SHA1_80:SRTP_AEAD_AES_128_GCM", false, true, kCm},
        ProfileCase{"SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32", true, true, kCm},
        ProfileCase{"SRTP_AES128_CM_SHA1_32:SRTP_AES128_CM_SHA1_80", false, true, kCm},
        ProfileCase{"SRTP_AES128_CM_SHA1_32", true, false, kCm},
        ProfileCase{"SRTP_AES128_CM_SHA1_32", false, false, kCm}));

}  // namespace
}  // namespace janus
}  // namespace lumo
