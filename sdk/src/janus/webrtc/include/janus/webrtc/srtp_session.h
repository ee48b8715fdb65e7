// SRTP and SRTCP of one direction, on OpenSSL, with either the
// AES_CM_128_HMAC_SHA1_80 suite (RFC 3711) or AEAD_AES_128_GCM (RFC 7714),
// whose one AES-GCM pass per packet costs less than AES-CTR plus HMAC-SHA1
// on processors with AES and carry-less multiply instructions. The cipher
// (and HMAC) contexts are keyed once per session and only their IV or state
// is reset per packet, which costs a fraction of libsrtp2 on Debian's NSS
// back end. Inbound packets are authenticated and checked against a replay
// window before they count as received.
// Not thread-safe: one thread (or one lock) per session.
#ifndef SDK_JANUS_SRTP_SESSION_H_
#define SDK_JANUS_SRTP_SESSION_H_

#include <openssl/sha.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace lumo {
namespace janus {

class SrtpSession {
 public:
  enum class Suite { kAesCm128HmacSha1_80, kAeadAes128Gcm };
  static constexpr size_t kMasterKeySize = 16;
  static constexpr size_t kMaxMasterSaltSize = 14;
  // 14 bytes for AES-CM, 12 for AES-GCM.
  static size_t masterSaltSize(Suite suite);
  // What protectRtp appends to a packet: the tag (10 or 16 bytes).
  static size_t rtpTrailerSize(Suite suite);

  // Null when OpenSSL refused the keys.
  static std::unique_ptr<SrtpSession> create(Suite suite, const uint8_t* masterKey,
                                             const uint8_t* masterSalt);
  ~SrtpSession();
  Suite suite() const { return suite_; }

  // In place: the payload is encrypted and the trailer appended (RTCP with
  // AES-CM: the E flag and index, then the tag; with AES-GCM: the tag, then
  // the E flag and index). False for a packet too short.
  bool protectRtp(std::vector<uint8_t>* packet);
  bool protectRtcp(std::vector<uint8_t>* packet);
  // In place; *size shrinks to the plain packet. False for a packet that
  // fails authentication, is a replay or is malformed.
  bool unprotectRtp(uint8_t* packet, int* size);
  bool unprotectRtcp(uint8_t* packet, int* size);

 private:
  struct Keys {
    EVP_CIPHER_CTX* cipher = nullptr;    // AES-CTR, or AES-GCM encrypting
    EVP_CIPHER_CTX* decipher = nullptr;  // AES-GCM decrypting
    // HMAC-SHA1 with the key's inner and outer pads already hashed, so a
    // tag costs two digest updates and no allocation.
    SHA_CTX innerPad;
    SHA_CTX outerPad;
    uint8_t salt[kMaxMasterSaltSize] = {};
  };
  // Received indices of one source: the highest and a window below it.
  struct ReplayWindow {
    static constexpr uint64_t kSize = 1024;
    bool started = false;
    uint64_t highest = 0;
    std::bitset<kSize> seen;
    bool check(uint64_t index) const;
    void accept(uint64_t index);
  };
  struct Source {
    uint32_t roc = 0;  // rollover counter (RTP)
    uint16_t lastSequence = 0;
    bool started = false;
    uint32_t rtcpIndex = 0;  // next SRTCP index (outbound)
    ReplayWindow rtp;
    ReplayWindow rtcp;
  };

  explicit SrtpSession(Suite suite) : suite_(suite) {}
  bool derive(Keys* keys, const uint8_t* masterKey, const uint8_t* masterSalt, uint8_t firstLabel);
  bool crypt(Keys& keys, uint32_t ssrc, uint64_t index, uint8_t* data, size_t size);
  void tag(Keys& keys, const uint8_t* data, size_t size, const uint8_t* trailer, size_t trailerSize,
           uint8_t* out);
  // AES-GCM in place over data, authenticating aad too; seal appends the tag
  // at data + size, open checks the one there.
  static bool seal(Keys& keys, const uint8_t* iv, const uint8_t* aad, size_t aadSize,
                   const uint8_t* aad2, size_t aad2Size, uint8_t* data, size_t size);
  static bool open(Keys& keys, const uint8_t* iv, const uint8_t* aad, size_t aadSize,
                   const uint8_t* aad2, size_t aad2Size, uint8_t* data, size_t size);
  Source* findSource(uint32_t ssrc);
  // The source, added when new (outbound, or inbound once authenticated).
  Source& sourceOf(uint32_t ssrc);
  // The RTP source's rollover counter for an outbound packet.
  uint32_t outboundRoc(Source& source, uint16_t sequence);
  bool protectRtcpGcm(std::vector<uint8_t>* packet);
  bool unprotectRtcpGcm(uint8_t* packet, int* size);

  const Suite suite_;
  Keys rtp_;
  Keys rtcp_;
  // The sources seen, few a session: their SSRCs side by side, looked
  // through in one cache line, and their states in the same order.
  std::vector<uint32_t> ssrcs_;
  std::vector<Source> sources_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_SRTP_SESSION_H_
