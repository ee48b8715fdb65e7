// SRTP and SRTCP of one direction with the AES_CM_128_HMAC_SHA1_80 suite
// (RFC 3711), on OpenSSL: the AES-CTR and HMAC-SHA1 contexts are keyed once
// per session and only their IV or state is reset per packet, which costs
// a fraction of libsrtp2 on Debian's NSS back end. Inbound packets are
// authenticated before anything else and checked against a replay window.
// Not thread-safe: one thread (or one lock) per session.
#ifndef SDK_JANUS_SRTP_SESSION_H_
#define SDK_JANUS_SRTP_SESSION_H_

#include <openssl/sha.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace lumo {
namespace janus {

class SrtpSession {
 public:
  static constexpr size_t kMasterKeySize = 16;
  static constexpr size_t kMasterSaltSize = 14;
  static constexpr size_t kTagSize = 10;

  // Null when OpenSSL refused the keys.
  static std::unique_ptr<SrtpSession> create(const uint8_t* masterKey, const uint8_t* masterSalt);
  ~SrtpSession();

  // In place: the payload is encrypted and the tag appended (RTCP: the
  // E flag and index, then the tag). False for a packet too short.
  bool protectRtp(std::vector<uint8_t>* packet);
  bool protectRtcp(std::vector<uint8_t>* packet);
  // In place; *size shrinks to the plain packet. False for a packet that
  // fails authentication, is a replay or is malformed.
  bool unprotectRtp(uint8_t* packet, int* size);
  bool unprotectRtcp(uint8_t* packet, int* size);

 private:
  struct Keys {
    EVP_CIPHER_CTX* cipher = nullptr;
    // HMAC-SHA1 with the key's inner and outer pads already hashed, so a
    // tag costs two digest updates and no allocation.
    SHA_CTX innerPad;
    SHA_CTX outerPad;
    uint8_t salt[kMasterSaltSize] = {};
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

  SrtpSession() = default;
  bool derive(Keys* keys, const uint8_t* masterKey, const uint8_t* masterSalt, uint8_t firstLabel);
  bool crypt(Keys& keys, uint32_t ssrc, uint64_t index, uint8_t* data, size_t size);
  void tag(Keys& keys, const uint8_t* data, size_t size, const uint8_t* trailer, size_t trailerSize,
           uint8_t* out);

  Keys rtp_;
  Keys rtcp_;
  std::map<uint32_t, Source> sources_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_SRTP_SESSION_H_
