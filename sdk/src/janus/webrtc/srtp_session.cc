// The low-level SHA-1 calls are deprecated in OpenSSL 3 but are its only
// way to reuse a keyed HMAC state without copying a context per packet.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "janus/webrtc/srtp_session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

namespace lumo {
namespace janus {
namespace {

constexpr size_t kSessionKeySize = 16;
constexpr size_t kAuthKeySize = 20;
constexpr size_t kRtpHeaderMin = 12;
constexpr size_t kRtcpHeaderSize = 8;
constexpr size_t kShaBlockSize = 64;

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void write32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The AES-CM keystream of the key derivation (RFC 3711 4.3.1, rate 0).
bool prf(const uint8_t* masterKey, const uint8_t* masterSalt, uint8_t label, uint8_t* out,
         size_t size) {
  uint8_t iv[16] = {};
  std::memcpy(iv, masterSalt, SrtpSession::kMasterSaltSize);
  iv[7] ^= label;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  std::vector<uint8_t> zeros(size, 0);
  int written = 0;
  return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, masterKey, iv) == 1 &&
         EVP_EncryptUpdate(ctx.get(), out, &written, zeros.data(), static_cast<int>(size)) == 1 &&
         written == static_cast<int>(size);
}

// Size of the RTP header with its CSRCs and extension; 0 when malformed.
size_t rtpHeaderSize(const uint8_t* p, size_t size) {
  if (size < kRtpHeaderMin || (p[0] >> 6) != 2) return 0;
  size_t header = kRtpHeaderMin + 4 * (p[0] & 0x0f);
  if (p[0] & 0x10) {
    if (size < header + 4) return 0;
    header += 4 + 4 * size_t{read16(p + header + 2)};
  }
  return header <= size ? header : 0;
}

}  // namespace

bool SrtpSession::ReplayWindow::check(uint64_t index) const {
  if (!started || index > highest) return true;
  if (highest - index >= kSize) return false;  // too old to tell
  return !seen.test(index % kSize);
}

void SrtpSession::ReplayWindow::accept(uint64_t index) {
  if (!started) {
    started = true;
    highest = index;
    seen.reset();
  } else if (index > highest) {
    const uint64_t advance = index - highest;
    if (advance >= kSize) {
      seen.reset();
    } else {
      for (uint64_t i = highest + 1; i < index; ++i) seen.reset(i % kSize);
    }
    highest = index;
  }
  seen.set(index % kSize);
}

std::unique_ptr<SrtpSession> SrtpSession::create(const uint8_t* masterKey,
                                                 const uint8_t* masterSalt) {
  std::unique_ptr<SrtpSession> session(new SrtpSession());
  if (!session->derive(&session->rtp_, masterKey, masterSalt, 0) ||
      !session->derive(&session->rtcp_, masterKey, masterSalt, 3)) {
    return nullptr;
  }
  return session;
}

SrtpSession::~SrtpSession() {
  for (Keys* keys : {&rtp_, &rtcp_}) {
    EVP_CIPHER_CTX_free(keys->cipher);
    OPENSSL_cleanse(&keys->innerPad, sizeof keys->innerPad);
    OPENSSL_cleanse(&keys->outerPad, sizeof keys->outerPad);
  }
}

// Labels: encryption key, authentication key, salt (RTP 0-2, RTCP 3-5).
bool SrtpSession::derive(Keys* keys, const uint8_t* masterKey, const uint8_t* masterSalt,
                         uint8_t firstLabel) {
  uint8_t key[kSessionKeySize];
  uint8_t auth[kAuthKeySize];
  if (!prf(masterKey, masterSalt, firstLabel, key, sizeof key) ||
      !prf(masterKey, masterSalt, firstLabel + 1, auth, sizeof auth) ||
      !prf(masterKey, masterSalt, firstLabel + 2, keys->salt, sizeof keys->salt)) {
    return false;
  }
  keys->cipher = EVP_CIPHER_CTX_new();
  if (!keys->cipher ||
      EVP_EncryptInit_ex(keys->cipher, EVP_aes_128_ctr(), nullptr, key, nullptr) != 1) {
    return false;
  }
  OPENSSL_cleanse(key, sizeof key);
  uint8_t pad[kShaBlockSize];
  std::memset(pad, 0x36, sizeof pad);
  for (size_t i = 0; i < kAuthKeySize; ++i) pad[i] ^= auth[i];
  bool ok = SHA1_Init(&keys->innerPad) == 1 && SHA1_Update(&keys->innerPad, pad, sizeof pad) == 1;
  std::memset(pad, 0x5c, sizeof pad);
  for (size_t i = 0; i < kAuthKeySize; ++i) pad[i] ^= auth[i];
  ok = ok && SHA1_Init(&keys->outerPad) == 1 && SHA1_Update(&keys->outerPad, pad, sizeof pad) == 1;
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(auth, sizeof auth);
  return ok;
}

// AES-CM with IV = salt ^ (ssrc << 64) ^ (index << 16), in place.
bool SrtpSession::crypt(Keys& keys, uint32_t ssrc, uint64_t index, uint8_t* data, size_t size) {
  uint8_t iv[16] = {};
  std::memcpy(iv, keys.salt, kMasterSaltSize);
  iv[4] ^= static_cast<uint8_t>(ssrc >> 24);
  iv[5] ^= static_cast<uint8_t>(ssrc >> 16);
  iv[6] ^= static_cast<uint8_t>(ssrc >> 8);
  iv[7] ^= static_cast<uint8_t>(ssrc);
  for (int i = 0; i < 6; ++i) iv[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
  int written = 0;
  return EVP_EncryptInit_ex(keys.cipher, nullptr, nullptr, nullptr, iv) == 1 &&
         (size == 0 ||
          EVP_EncryptUpdate(keys.cipher, data, &written, data, static_cast<int>(size)) == 1);
}

void SrtpSession::tag(Keys& keys, const uint8_t* data, size_t size, const uint8_t* trailer,
                      size_t trailerSize, uint8_t* out) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA_CTX sha = keys.innerPad;
  SHA1_Update(&sha, data, size);
  if (trailerSize > 0) SHA1_Update(&sha, trailer, trailerSize);
  SHA1_Final(digest, &sha);
  sha = keys.outerPad;
  SHA1_Update(&sha, digest, sizeof digest);
  SHA1_Final(digest, &sha);
  std::memcpy(out, digest, kTagSize);
}

bool SrtpSession::protectRtp(std::vector<uint8_t>* packet) {
  const size_t header = rtpHeaderSize(packet->data(), packet->size());
  if (header == 0) return false;
  const uint32_t ssrc = read32(packet->data() + 8);
  const uint16_t sequence = read16(packet->data() + 2);
  Source& source = sources_[ssrc];
  // Sequence numbers go forward but for retransmissions of recent packets.
  uint32_t roc = source.roc;
  if (source.started) {
    const int16_t step = static_cast<int16_t>(sequence - source.lastSequence);
    if (step > 0 && sequence < source.lastSequence) {
      roc = ++source.roc;  // wrapped
    } else if (step < 0 && sequence > source.lastSequence && roc > 0) {
      --roc;  // a retransmission from before the wrap
    }
    if (step > 0) source.lastSequence = sequence;
  } else {
    source.started = true;
    source.lastSequence = sequence;
  }
  const uint64_t index = (uint64_t{roc} << 16) | sequence;
  if (!crypt(rtp_, ssrc, index, packet->data() + header, packet->size() - header)) return false;
  uint8_t rocBytes[4];
  write32(rocBytes, roc);
  uint8_t out[kTagSize];
  tag(rtp_, packet->data(), packet->size(), rocBytes, sizeof rocBytes, out);
  packet->insert(packet->end(), out, out + kTagSize);
  return true;
}

bool SrtpSession::unprotectRtp(uint8_t* packet, int* size) {
  if (*size < static_cast<int>(kRtpHeaderMin + kTagSize)) return false;
  const size_t length = static_cast<size_t>(*size) - kTagSize;
  const size_t header = rtpHeaderSize(packet, length);
  if (header == 0) return false;
  const uint32_t ssrc = read32(packet + 8);
  const uint16_t sequence = read16(packet + 2);
  Source& source = sources_[ssrc];
  // The rollover counter the sender most likely used (RFC 3711 3.3.1).
  uint32_t roc = source.roc;
  if (source.started) {
    const uint16_t last = source.lastSequence;
    if (last < 32768) {
      if (sequence > last + 32768 && roc > 0) --roc;
    } else if (sequence < last - 32768) {
      ++roc;
    }
  }
  const uint64_t index = (uint64_t{roc} << 16) | sequence;
  if (!source.rtp.check(index)) return false;
  uint8_t rocBytes[4];
  write32(rocBytes, roc);
  uint8_t expected[kTagSize];
  tag(rtp_, packet, length, rocBytes, sizeof rocBytes, expected);
  if (CRYPTO_memcmp(expected, packet + length, kTagSize) != 0) return false;
  if (!crypt(rtp_, ssrc, index, packet + header, length - header)) return false;
  source.rtp.accept(index);
  if (!source.started || index > ((uint64_t{source.roc} << 16) | source.lastSequence)) {
    source.started = true;
    source.roc = roc;
    source.lastSequence = sequence;
  }
  *size = static_cast<int>(length);
  return true;
}

bool SrtpSession::protectRtcp(std::vector<uint8_t>* packet) {
  if (packet->size() < kRtcpHeaderSize) return false;
  const uint32_t ssrc = read32(packet->data() + 4);
  Source& source = sources_[ssrc];
  const uint32_t index = source.rtcpIndex++ & 0x7fffffff;
  if (!crypt(rtcp_, ssrc, index, packet->data() + kRtcpHeaderSize,
             packet->size() - kRtcpHeaderSize)) {
    return false;
  }
  uint8_t trailer[4];
  write32(trailer, 0x80000000u | index);  // E flag: encrypted
  packet->insert(packet->end(), trailer, trailer + 4);
  uint8_t out[kTagSize];
  tag(rtcp_, packet->data(), packet->size(), nullptr, 0, out);
  packet->insert(packet->end(), out, out + kTagSize);
  return true;
}

bool SrtpSession::unprotectRtcp(uint8_t* packet, int* size) {
  if (*size < static_cast<int>(kRtcpHeaderSize + 4 + kTagSize)) return false;
  const size_t authenticated = static_cast<size_t>(*size) - kTagSize;
  uint8_t expected[kTagSize];
  tag(rtcp_, packet, authenticated, nullptr, 0, expected);
  if (CRYPTO_memcmp(expected, packet + authenticated, kTagSize) != 0) return false;
  const size_t length = authenticated - 4;
  const uint32_t word = read32(packet + length);
  const uint32_t index = word & 0x7fffffff;
  const uint32_t ssrc = read32(packet + 4);
  Source& source = sources_[ssrc];
  if (!source.rtcp.check(index)) return false;
  if ((word & 0x80000000u) &&
      !crypt(rtcp_, ssrc, index, packet + kRtcpHeaderSize, length - kRtcpHeaderSize)) {
    return false;
  }
  source.rtcp.accept(index);
  *size = static_cast<int>(length);
  return true;
}

}  // namespace janus
}  // namespace lumo
