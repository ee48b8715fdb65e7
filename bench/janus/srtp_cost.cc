// SRTP cost per packet: Debian's libsrtp2 (built on NSS) against the same
// transform (AES-128 counter mode + HMAC-SHA1, 80-bit tag) done directly
// with OpenSSL contexts kept per stream, for 1 to 500 streams used in turn,
// as a generator with many peer connections uses them.
//
//   g++ -O2 -std=c++17 bench/janus/srtp_cost.cc -o /tmp/srtp_cost -lsrtp2 -lcrypto
//   /tmp/srtp_cost
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <srtp2/srtp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kPayload = 1200;
constexpr int kPacketsPerRound = 200000;

// The packet is protected in place, so the room behind the payload is needed for the
// authentication tag that srtp_protect appends.
struct RtpPacket {
  unsigned char bytes[12 + kPayload + SRTP_MAX_TRAILER_LEN];
};

// Writes the fixed 12-byte RTP header: version 2 without padding, extension or contributing
// sources, payload type 96 with the marker clear, and the multi-byte fields in network byte order.
void fillHeader(unsigned char* p, uint16_t seq, uint32_t ts, uint32_t ssrc) {
  p[0] = 0x80;
  p[1] = 96;
  p[2] = seq >> 8;
  p[3] = seq & 0xff;
  for (int i = 0; i < 4; ++i) p[4 + i] = (ts >> (24 - 8 * i)) & 0xff;
  for (int i = 0; i < 4; ++i) p[8 + i] = (ssrc >> (24 - 8 * i)) & 0xff;
}

// Average nanoseconds per srtp_protect call, or -1 when a session cannot be created or a packet is
// refused. Sessions are set up before the clock starts and released after it stops.
double libsrtpNsPerPacket(int streams) {
  std::vector<srtp_t> sessions(streams);
  unsigned char key[SRTP_MAX_KEY_LEN] = {0};
  for (int i = 0; i < streams; ++i) {
    srtp_policy_t policy;
    // Clearing the policy also leaves its `next` pointer null, which ends the policy list that
    // srtp_create walks.
    std::memset(&policy, 0, sizeof policy);
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    // With this type a session accepts whatever outgoing SSRC it meets, so the value in the header
    // need not be announced here.
    policy.ssrc.type = ssrc_any_outbound;
    key[0] = static_cast<unsigned char>(i);
    policy.key = key;
    policy.window_size = 128;
    if (srtp_create(&sessions[i], &policy) != srtp_err_status_ok) return -1;
  }
  RtpPacket packet;
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kPacketsPerRound; ++n) {
    // Streams take turns, so with many of them each packet touches contexts that have not been
    // used for a while. Dividing n by the stream count makes every stream's sequence number rise
    // by one per turn: with 10 streams, packet 25 is number 2 of stream 5.
    const int s = n % streams;
    fillHeader(packet.bytes, static_cast<uint16_t>(n / streams), n * 90, 1000 + s);
    // srtp_protect adds the tag to `length`, so it has to be set afresh for each packet.
    int length = 12 + kPayload;
    if (srtp_protect(sessions[s], packet.bytes, &length) != srtp_err_status_ok) return -1;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  for (srtp_t s : sessions) srtp_dealloc(s);
  return ns / kPacketsPerRound;
}

// Owns both contexts and frees them, so a copy would free them twice; the streams are therefore
// held by unique_ptr. OpenSSL's free functions accept null, which covers a stream whose mac was
// not set.
struct OpenSslStream {
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  EVP_MAC_CTX* mac = nullptr;
  ~OpenSslStream() {
    EVP_CIPHER_CTX_free(cipher);
    EVP_MAC_CTX_free(mac);
  }
};

double opensslNsPerPacket(int streams) {
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA1"), 0),
      OSSL_PARAM_construct_end()};
  std::vector<std::unique_ptr<OpenSslStream>> all;
  unsigned char key[16] = {0}, authKey[20] = {0}, iv[16] = {0};
  for (int i = 0; i < streams; ++i) {
    auto s = std::make_unique<OpenSslStream>();
    key[0] = static_cast<unsigned char>(i);
    // The key is expanded here once per stream, outside the timed part.
    EVP_EncryptInit_ex(s->cipher, EVP_aes_128_ctr(), nullptr, key, iv);
    s->mac = EVP_MAC_CTX_new(hmac);
    EVP_MAC_init(s->mac, authKey, sizeof authKey, params);
    all.push_back(std::move(s));
  }
  RtpPacket packet;
  unsigned char tag[EVP_MAX_MD_SIZE];
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kPacketsPerRound; ++n) {
    OpenSslStream& s = *all[n % streams];
    fillHeader(packet.bytes, static_cast<uint16_t>(n / streams), n * 90, 1000 + n % streams);
    // The counter block: salt XOR (SSRC, packet index), as RFC 3711 4.1.1.
    std::memcpy(iv + 4, packet.bytes + 8, 4);
    // The sequence number goes just above the last two bytes, which stay zero because counter mode
    // counts blocks there: 1200 bytes use 75 blocks of 16.
    iv[12] = packet.bytes[2];
    iv[13] = packet.bytes[3];
    int out = 0;
    // Null cipher and key keep the expanded key and load only the new counter block.
    EVP_EncryptInit_ex(s.cipher, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(s.cipher, packet.bytes + 12, &out, packet.bytes + 12, kPayload);
    // A null key restarts the HMAC with the key given at setup. The MAC follows encryption because
    // SRTP authenticates the encrypted payload.
    EVP_MAC_init(s.mac, nullptr, 0, nullptr);
    EVP_MAC_update(s.mac, packet.bytes, 12 + kPayload);
    // The rollover counter is authenticated after the packet but not sent as part of it.
    const unsigned char roc[4] = {0, 0, 0, 0};
    EVP_MAC_update(s.mac, roc, 4);
    size_t tagLength = 0;
    EVP_MAC_final(s.mac, tag, &tagLength, sizeof tag);
    // Only the first 10 of the 20 SHA-1 bytes are sent, which makes the 80-bit tag.
    std::memcpy(packet.bytes + 12 + kPayload, tag, 10);
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  EVP_MAC_free(hmac);
  return ns / kPacketsPerRound;
}

}  // namespace

int main() {
  if (srtp_init() != srtp_err_status_ok) {
    std::fprintf(stderr, "srtp_init failed\n");
    return 1;
  }
  std::printf("%-8s %18s %18s   (%d-byte payloads, AES_CM_128_HMAC_SHA1_80)\n", "streams",
              "libsrtp2 ns/pkt", "OpenSSL ns/pkt", kPayload);
  for (int streams : {1, 10, 50, 250, 500}) {
    // A failed libsrtp2 run shows up as -1 in its column. The two calls may be evaluated in either
    // order, which is harmless as each has its own streams and clock.
    std::printf("%-8d %18.0f %18.0f\n", streams, libsrtpNsPerPacket(streams),
                opensslNsPerPacket(streams));
  }
  srtp_shutdown();
  return 0;
}
