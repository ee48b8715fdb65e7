// The low-level SHA-1 calls are deprecated in OpenSSL 3 but are its only
// way to reuse a keyed HMAC state without copying a context per packet.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "janus/webrtc/srtp_session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <optional>

namespace lumo {
namespace janus {
namespace {

constexpr size_t kSessionKeySize = 16;
constexpr size_t kAuthKeySize = 20;
constexpr size_t kRtpHeaderMin = 12;
constexpr size_t kRtcpHeaderSize = 8;
constexpr size_t kShaBlockSize = 64;
constexpr size_t kCmTagSize = 10;
constexpr size_t kGcmTagSize = 16;
constexpr size_t kGcmIvSize = 12;
constexpr size_t kRtcpTrailerSize = 4;  // E flag and SRTCP index
constexpr uint32_t kEncryptedFlag = 0x80000000u;

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t read32(const uint8_t* p) {
  // Widened before shifting, because a byte promoted to int could be shifted into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void write32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The AES-CM keystream of the key derivation (RFC 3711 4.3.1, rate 0).
// masterSalt: 14 bytes, a shorter salt padded with zeros (RFC 7714 11).
bool prf(const uint8_t* masterKey, const uint8_t* masterSalt, uint8_t label, uint8_t* out,
         size_t size) {
  uint8_t iv[16] = {};
  std::memcpy(iv, masterSalt, SrtpSession::kMaxMasterSaltSize);
  // The salt fills bytes 0-13 and the block counter in bytes 14-15 starts at zero. Distinct labels
  // therefore give unrelated keystreams from one master key.
  iv[7] ^= label;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // Encrypting zeros in counter mode yields the bare keystream, which is the derived key material.
  std::vector<uint8_t> zeros(size, 0);
  int written = 0;
  return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, masterKey, iv) == 1 &&
         EVP_EncryptUpdate(ctx.get(), out, &written, zeros.data(), static_cast<int>(size)) == 1 &&
         written == static_cast<int>(size);
}

// Size of the RTP header with its CSRCs and extension; 0 when malformed.
size_t rtpHeaderSize(const uint8_t* p, size_t size) {
  if (size < kRtpHeaderMin || (p[0] >> 6) != 2) return 0;
  // Example: a first byte of 0x92 means version 2, extension present and two CSRCs, so 12 + 8 =
  // 20. An extension length of one word then adds 4 + 4, giving 28.
  size_t header = kRtpHeaderMin + 4 * (p[0] & 0x0f);
  if (p[0] & 0x10) {
    if (size < header + 4) return 0;
    header += 4 + 4 * size_t{read16(p + header + 2)};
  }
  // A header that fills the packet is accepted: the payload is then empty.
  return header <= size ? header : 0;
}

// The 12-byte AES-GCM IV: salt ^ (00 00 || ssrc || word || low), where word
// and low are the ROC and sequence number (RTP) or zero and the SRTCP index.
void gcmIv(const uint8_t* salt, uint32_t ssrc, uint32_t word, uint32_t low, size_t lowBytes,
           uint8_t* iv) {
  uint8_t plain[kGcmIvSize] = {};
  write32(plain + 2, ssrc);
  // RTP puts the ROC in bytes 6-9 and the sequence number in 10-11. For RTCP the index takes bytes
  // 8-11, bytes 6-7 stay zero and word is not used.
  if (lowBytes == 2) {
    write32(plain + 6, word);
    plain[10] = static_cast<uint8_t>(low >> 8);
    plain[11] = static_cast<uint8_t>(low);
  } else {
    write32(plain + 8, low);
  }
  for (size_t i = 0; i < kGcmIvSize; ++i) iv[i] = plain[i] ^ salt[i];
}

}  // namespace

// Only asks and changes nothing, so it can run on an index that is not yet authenticated. The
// caller calls accept once the packet has proved authentic.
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
    // After a jump of a whole window or more, each slot belongs to an index now too old, so all
    // are cleared.
    if (advance >= kSize) {
      seen.reset();
    } else {
      // Slots are reused modulo kSize, so those of skipped indexes may still hold marks from older
      // ones. Going from 10 to 13 clears the slots of 11 and 12, which may yet arrive late; 13 is
      // marked below.
      for (uint64_t i = highest + 1; i < index; ++i) seen.reset(i % kSize);
    }
    highest = index;
  }
  seen.set(index % kSize);
}

size_t SrtpSession::masterSaltSize(Suite suite) { return suite == Suite::kAeadAes128Gcm ? 12 : 14; }

size_t SrtpSession::rtpTrailerSize(Suite suite) {
  return suite == Suite::kAeadAes128Gcm ? kGcmTagSize : kCmTagSize;
}

// Derives separate RTP and RTCP keys from one master key and salt. The caller must provide 16 key
// bytes and masterSaltSize(suite) salt bytes. The result is null when a derivation step fails, and
// the half-built session is destroyed here.
std::unique_ptr<SrtpSession> SrtpSession::create(Suite suite, const uint8_t* masterKey,
                                                 const uint8_t* masterSalt) {
  std::unique_ptr<SrtpSession> session(new SrtpSession(suite));
  uint8_t salt[kMaxMasterSaltSize] = {};
  std::memcpy(salt, masterSalt, masterSaltSize(suite));
  const bool ok = session->derive(&session->rtp_, masterKey, salt, 0) &&
                  session->derive(&session->rtcp_, masterKey, salt, 3);
  OPENSSL_cleanse(salt, sizeof salt);
  return ok ? std::move(session) : nullptr;
}

SrtpSession::~SrtpSession() {
  for (Keys* keys : {&rtp_, &rtcp_}) {
    EVP_CIPHER_CTX_free(keys->cipher);
    EVP_CIPHER_CTX_free(keys->decipher);
    // The two hash states are wiped like keys, since whoever holds them can compute tags without
    // the authentication key.
    OPENSSL_cleanse(keys->salt, sizeof keys->salt);
    OPENSSL_cleanse(&keys->innerPad, sizeof keys->innerPad);
    OPENSSL_cleanse(&keys->outerPad, sizeof keys->outerPad);
  }
}

// Labels: encryption key, authentication key, salt (RTP 0-2, RTCP 3-5).
bool SrtpSession::derive(Keys* keys, const uint8_t* masterKey, const uint8_t* masterSalt,
                         uint8_t firstLabel) {
  uint8_t key[kSessionKeySize];
  if (suite_ == Suite::kAeadAes128Gcm) {
    // No authentication key: the tag is GCM's own.
    bool ok = prf(masterKey, masterSalt, firstLabel, key, sizeof key) &&
              prf(masterKey, masterSalt, firstLabel + 2, keys->salt, kGcmIvSize);
    keys->cipher = EVP_CIPHER_CTX_new();
    keys->decipher = EVP_CIPHER_CTX_new();
    // The contexts keep the cipher and key from here on; seal and open later pass only a new IV,
    // which saves the key setup for each packet.
    ok = ok && keys->cipher && keys->decipher &&
         EVP_EncryptInit_ex(keys->cipher, EVP_aes_128_gcm(), nullptr, key, nullptr) == 1 &&
         EVP_DecryptInit_ex(keys->decipher, EVP_aes_128_gcm(), nullptr, key, nullptr) == 1;
    OPENSSL_cleanse(key, sizeof key);
    return ok;
  }
  uint8_t auth[kAuthKeySize];
  if (!prf(masterKey, masterSalt, firstLabel, key, sizeof key) ||
      !prf(masterKey, masterSalt, firstLabel + 1, auth, sizeof auth) ||
      !prf(masterKey, masterSalt, firstLabel + 2, keys->salt, sizeof keys->salt)) {
    return false;
  }
  keys->cipher = EVP_CIPHER_CTX_new();
  // One context is enough for this suite: counter mode encrypts and decrypts with the same
  // operation, so crypt serves both directions.
  if (!keys->cipher ||
      EVP_EncryptInit_ex(keys->cipher, EVP_aes_128_ctr(), nullptr, key, nullptr) != 1) {
    return false;
  }
  OPENSSL_cleanse(key, sizeof key);
  // HMAC hashes the key, padded with zeros to one 64-byte block and XORed with 0x36 or 0x5c, ahead
  // of its input. That block is the same for each packet, so it is hashed once here and tag
  // continues from the saved states.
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
  std::memcpy(iv, keys.salt, kMaxMasterSaltSize);
  iv[4] ^= static_cast<uint8_t>(ssrc >> 24);
  iv[5] ^= static_cast<uint8_t>(ssrc >> 16);
  iv[6] ^= static_cast<uint8_t>(ssrc >> 8);
  iv[7] ^= static_cast<uint8_t>(ssrc);
  // Writes the 48-bit index big-endian into bytes 8-13 and leaves 14-15 for the block counter. ROC
  // 1 with sequence 2 is index 0x10002, which changes byte 11 by 0x01 and byte 13 by 0x02.
  for (int i = 0; i < 6; ++i) iv[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
  int written = 0;
  return EVP_EncryptInit_ex(keys.cipher, nullptr, nullptr, nullptr, iv) == 1 &&
         (size == 0 ||
          EVP_EncryptUpdate(keys.cipher, data, &written, data, static_cast<int>(size)) == 1);
}

// HMAC-SHA1 cut to its first 10 bytes. The trailer is hashed as if it followed the data: RTP
// passes the ROC, which is not sent in the packet, while RTCP passes nothing because its index
// word is already part of the data.
void SrtpSession::tag(Keys& keys, const uint8_t* data, size_t size, const uint8_t* trailer,
                      size_t trailerSize, uint8_t* out) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  // Works on copies, so the keyed states stay ready for the next packet.
  SHA_CTX sha = keys.innerPad;
  SHA1_Update(&sha, data, size);
  if (trailerSize > 0) SHA1_Update(&sha, trailer, trailerSize);
  SHA1_Final(digest, &sha);
  sha = keys.outerPad;
  SHA1_Update(&sha, digest, sizeof digest);
  SHA1_Final(digest, &sha);
  std::memcpy(out, digest, kCmTagSize);
}

// Encrypts data in place and writes the tag right behind it, so the buffer needs size + 16 bytes.
// GCM wants the order kept here: IV, then authenticated data, then payload, then the tag. The two
// authenticated pieces count as one continuous run, which lets RTCP add a trailer that is not
// adjacent to the header.
bool SrtpSession::seal(Keys& keys, const uint8_t* iv, const uint8_t* aad, size_t aadSize,
                       const uint8_t* aad2, size_t aad2Size, uint8_t* data, size_t size) {
  int written = 0;
  return EVP_EncryptInit_ex(keys.cipher, nullptr, nullptr, nullptr, iv) == 1 &&
         EVP_EncryptUpdate(keys.cipher, nullptr, &written, aad, static_cast<int>(aadSize)) == 1 &&
         (aad2Size == 0 || EVP_EncryptUpdate(keys.cipher, nullptr, &written, aad2,
                                             static_cast<int>(aad2Size)) == 1) &&
         (size == 0 ||
          EVP_EncryptUpdate(keys.cipher, data, &written, data, static_cast<int>(size)) == 1) &&
         EVP_EncryptFinal_ex(keys.cipher, data + size, &written) == 1 &&
         EVP_CIPHER_CTX_ctrl(keys.cipher, EVP_CTRL_AEAD_GET_TAG, kGcmTagSize, data + size) == 1;
}

// The counterpart of seal: expects the tag directly behind data and must be given the same
// authenticated bytes in the same order. A wrong tag shows only in the final call, after data has
// been overwritten.
bool SrtpSession::open(Keys& keys, const uint8_t* iv, const uint8_t* aad, size_t aadSize,
                       const uint8_t* aad2, size_t aad2Size, uint8_t* data, size_t size) {
  int written = 0;
  uint8_t expected[kGcmTagSize];
  std::memcpy(expected, data + size, kGcmTagSize);
  uint8_t none[kGcmTagSize];
  return EVP_DecryptInit_ex(keys.decipher, nullptr, nullptr, nullptr, iv) == 1 &&
         EVP_DecryptUpdate(keys.decipher, nullptr, &written, aad, static_cast<int>(aadSize)) == 1 &&
         (aad2Size == 0 || EVP_DecryptUpdate(keys.decipher, nullptr, &written, aad2,
                                             static_cast<int>(aad2Size)) == 1) &&
         (size == 0 ||
          EVP_DecryptUpdate(keys.decipher, data, &written, data, static_cast<int>(size)) == 1) &&
         EVP_CIPHER_CTX_ctrl(keys.decipher, EVP_CTRL_AEAD_SET_TAG, kGcmTagSize, expected) == 1 &&
         EVP_DecryptFinal_ex(keys.decipher, none, &written) > 0;
}

// The SSRCs are kept apart from the records for a plain linear search; the same position in ssrcs_
// and sources_ belongs to the same source.
SrtpSession::Source* SrtpSession::findSource(uint32_t ssrc) {
  for (size_t i = 0; i < ssrcs_.size(); ++i) {
    if (ssrcs_[i] == ssrc) return &sources_[i];
  }
  return nullptr;
}

// Adds a record when the SSRC is new. Senders call it straight away, the unprotect methods only
// after the packet has proved authentic.
SrtpSession::Source& SrtpSession::sourceOf(uint32_t ssrc) {
  if (Source* known = findSource(ssrc)) return *known;
  ssrcs_.push_back(ssrc);
  sources_.emplace_back();
  return sources_.back();
}

uint32_t SrtpSession::outboundRoc(Source& source, uint16_t sequence) {
  // Sequence numbers go forward but for retransmissions of recent packets.
  uint32_t roc = source.roc;
  if (source.started) {
    // The signed 16-bit difference tells forward from backward across a wrap. With the last
    // sequence 65534, sequence 1 is a step of +3 yet numerically smaller, so the ROC goes up. A
    // retransmitted 65535 is then a step of -2 yet larger, so it alone gets the previous ROC.
    const int16_t step = static_cast<int16_t>(sequence - source.lastSequence);
    if (step > 0 && sequence < source.lastSequence) {
      roc = ++source.roc;  // wrapped
    } else if (step < 0 && sequence > source.lastSequence && roc > 0) {
      --roc;  // a retransmission from before the wrap
    }
    // Retransmissions do not move the reference back, or the next new packet could be taken for
    // another wrap.
    if (step > 0) source.lastSequence = sequence;
  } else {
    source.started = true;
    source.lastSequence = sequence;
  }
  return roc;
}

// Leaves the header readable, encrypts the payload in place and appends the tag. A malformed
// header is refused before the packet or the source's counters change.
bool SrtpSession::protectRtp(std::vector<uint8_t>* packet) {
  const size_t header = rtpHeaderSize(packet->data(), packet->size());
  if (header == 0) return false;
  const uint32_t ssrc = read32(packet->data() + 8);
  const uint16_t sequence = read16(packet->data() + 2);
  const uint32_t roc = outboundRoc(sourceOf(ssrc), sequence);
  const size_t length = packet->size();
  if (suite_ == Suite::kAeadAes128Gcm) {
    uint8_t iv[kGcmIvSize];
    gcmIv(rtp_.salt, ssrc, roc, sequence, 2, iv);
    // Resized before the pointer is taken, since growing the vector may move its bytes.
    packet->resize(length + kGcmTagSize);
    uint8_t* data = packet->data();
    if (seal(rtp_, iv, data, header, nullptr, 0, data + header, length - header)) return true;
    packet->resize(length);
    return false;
  }
  const uint64_t index = (uint64_t{roc} << 16) | sequence;
  if (!crypt(rtp_, ssrc, index, packet->data() + header, length - header)) return false;
  uint8_t rocBytes[4];
  // The receiver has to work out the ROC by itself. Because the tag covers it, a receiver with a
  // different value refuses the packet instead of decrypting it to garbage.
  write32(rocBytes, roc);
  uint8_t out[kCmTagSize];
  tag(rtp_, packet->data(), length, rocBytes, sizeof rocBytes, out);
  packet->insert(packet->end(), out, out + kCmTagSize);
  return true;
}

// Estimates the ROC, refuses replays, authenticates and decrypts, and only then updates the
// source. On failure *size and the stored sources stay as they were.
bool SrtpSession::unprotectRtp(uint8_t* packet, int* size) {
  const size_t tagSize = rtpTrailerSize(suite_);
  // The comparison is made in int so that a negative size is refused too. The minimum is 22 bytes
  // with AES-CM and 28 with GCM.
  if (*size < static_cast<int>(kRtpHeaderMin + tagSize)) return false;
  const size_t length = static_cast<size_t>(*size) - tagSize;
  const size_t header = rtpHeaderSize(packet, length);
  if (header == 0) return false;
  const uint32_t ssrc = read32(packet + 8);
  const uint16_t sequence = read16(packet + 2);
  // A new source is kept only once its first packet is authentic.
  Source* known = findSource(ssrc);
  std::optional<Source> fresh;
  // An unknown SSRC works on a local record, so refused packets with random SSRCs do not make the
  // tables grow.
  Source& source = known ? *known : fresh.emplace();
  // The rollover counter the sender most likely used (RFC 3711 3.3.1).
  uint32_t roc = source.roc;
  if (source.started) {
    const uint16_t last = source.lastSequence;
    // Picks the ROC that puts the packet nearest the last one. With last 100 and ROC 3, sequence
    // 65000 is a late packet of ROC 2; with last 65000, sequence 10 has wrapped into ROC 4. The
    // sums are done in int and do not wrap at 16 bits.
    if (last < 32768) {
      if (sequence > last + 32768 && roc > 0) --roc;
    } else if (sequence < last - 32768) {
      ++roc;
    }
  }
  const uint64_t index = (uint64_t{roc} << 16) | sequence;
  // Done before the cryptography, so a duplicate costs no decryption and its payload is left
  // untouched.
  if (!source.rtp.check(index)) return false;
  if (suite_ == Suite::kAeadAes128Gcm) {
    // Decrypts in place before the tag is known good: a forgery's payload
    // is garbage afterwards, and the packet is refused.
    uint8_t iv[kGcmIvSize];
    gcmIv(rtp_.salt, ssrc, roc, sequence, 2, iv);
    if (!open(rtp_, iv, packet, header, nullptr, 0, packet + header, length - header)) {
      return false;
    }
  } else {
    uint8_t rocBytes[4];
    write32(rocBytes, roc);
    uint8_t expected[kCmTagSize];
    tag(rtp_, packet, length, rocBytes, sizeof rocBytes, expected);
    // Compares in constant time, so the duration does not tell how many bytes matched. Decryption
    // waits for this result.
    if (CRYPTO_memcmp(expected, packet + length, kCmTagSize) != 0) return false;
    if (!crypt(rtp_, ssrc, index, packet + header, length - header)) return false;
  }
  // Only an authentic index may move the window; a forged high one would otherwise make genuine
  // packets look too old.
  source.rtp.accept(index);
  // A late packet is delivered but must not set the ROC estimate back, so only a higher index
  // becomes the new reference.
  if (!source.started || index > ((uint64_t{source.roc} << 16) | source.lastSequence)) {
    source.started = true;
    source.roc = roc;
    source.lastSequence = sequence;
  }
  if (!known) sourceOf(ssrc) = *fresh;
  *size = static_cast<int>(length);
  return true;
}

// protectRtcp has already made sure of the 8 header bytes. The index is used up even when sealing
// fails, so a later packet does not repeat its IV.
bool SrtpSession::protectRtcpGcm(std::vector<uint8_t>* packet) {
  const size_t length = packet->size();
  const uint32_t ssrc = read32(packet->data() + 4);
  const uint32_t index = sourceOf(ssrc).rtcpIndex++ & 0x7fffffff;
  uint8_t trailer[kRtcpTrailerSize];
  // The top bit is the E flag, which leaves 31 bits for the index: index 5 is sent as 0x80000005.
  write32(trailer, kEncryptedFlag | index);
  uint8_t iv[kGcmIvSize];
  gcmIv(rtcp_.salt, ssrc, 0, index, 4, iv);
  // header | encrypted rest | tag | E flag and index; the last is authenticated.
  packet->resize(length + kGcmTagSize + kRtcpTrailerSize);
  uint8_t* data = packet->data();
  if (!seal(rtcp_, iv, data, kRtcpHeaderSize, trailer, sizeof trailer, data + kRtcpHeaderSize,
            length - kRtcpHeaderSize)) {
    packet->resize(length);
    return false;
  }
  std::memcpy(data + length + kGcmTagSize, trailer, sizeof trailer);
  return true;
}

bool SrtpSession::unprotectRtcpGcm(uint8_t* packet, int* size) {
  if (*size < static_cast<int>(kRtcpHeaderSize + kGcmTagSize + kRtcpTrailerSize)) return false;
  const size_t length = static_cast<size_t>(*size) - kGcmTagSize - kRtcpTrailerSize;
  // The trailer lies behind the tag, out of reach of the in-place decryption, so it can be passed
  // to open directly from the packet.
  const uint8_t* trailer = packet + length + kGcmTagSize;
  const uint32_t word = read32(trailer);
  const uint32_t index = word & 0x7fffffff;
  const uint32_t ssrc = read32(packet + 4);
  Source* known = findSource(ssrc);
  std::optional<Source> fresh;
  Source& source = known ? *known : fresh.emplace();
  // RTCP has its own index and window, independent of the RTP sequence numbers of the same SSRC.
  if (!source.rtcp.check(index)) return false;
  uint8_t iv[kGcmIvSize];
  gcmIv(rtcp_.salt, ssrc, 0, index, 4, iv);
  // Not encrypted (E clear): the whole packet is authenticated data.
  const bool opened =
      (word & kEncryptedFlag)
          ? open(rtcp_, iv, packet, kRtcpHeaderSize, trailer, kRtcpTrailerSize,
                 packet + kRtcpHeaderSize, length - kRtcpHeaderSize)
          : open(rtcp_, iv, packet, length, trailer, kRtcpTrailerSize, packet + length, 0);
  if (!opened) return false;
  source.rtcp.accept(index);
  if (!known) sourceOf(ssrc) = *fresh;
  *size = static_cast<int>(length);
  return true;
}

// With AES-CM the result is the clear 8-byte header, the encrypted rest, the E flag and index
// word, then the tag.
bool SrtpSession::protectRtcp(std::vector<uint8_t>* packet) {
  if (packet->size() < kRtcpHeaderSize) return false;
  if (suite_ == Suite::kAeadAes128Gcm) return protectRtcpGcm(packet);
  const uint32_t ssrc = read32(packet->data() + 4);
  const uint32_t index = sourceOf(ssrc).rtcpIndex++ & 0x7fffffff;
  if (!crypt(rtcp_, ssrc, index, packet->data() + kRtcpHeaderSize,
             packet->size() - kRtcpHeaderSize)) {
    return false;
  }
  uint8_t trailer[4];
  write32(trailer, kEncryptedFlag | index);
  // Appended before the tag is computed, so that the tag covers the flag and index as well.
  packet->insert(packet->end(), trailer, trailer + 4);
  uint8_t out[kCmTagSize];
  tag(rtcp_, packet->data(), packet->size(), nullptr, 0, out);
  packet->insert(packet->end(), out, out + kCmTagSize);
  return true;
}

bool SrtpSession::unprotectRtcp(uint8_t* packet, int* size) {
  if (suite_ == Suite::kAeadAes128Gcm) return unprotectRtcpGcm(packet, size);
  if (*size < static_cast<int>(kRtcpHeaderSize + 4 + kCmTagSize)) return false;
  const size_t authenticated = static_cast<size_t>(*size) - kCmTagSize;
  uint8_t expected[kCmTagSize];
  // Covers all but the tag itself, including the index word. The index and SSRC are read for use
  // only after this check.
  tag(rtcp_, packet, authenticated, nullptr, 0, expected);
  if (CRYPTO_memcmp(expected, packet + authenticated, kCmTagSize) != 0) return false;
  const size_t length = authenticated - 4;
  const uint32_t word = read32(packet + length);
  const uint32_t index = word & 0x7fffffff;
  const uint32_t ssrc = read32(packet + 4);
  Source* known = findSource(ssrc);
  std::optional<Source> fresh;
  Source& source = known ? *known : fresh.emplace();
  if (!source.rtcp.check(index)) return false;
  // With E clear the sender only authenticated the packet, so its bytes are already plain and must
  // not go through the keystream.
  if ((word & kEncryptedFlag) &&
      !crypt(rtcp_, ssrc, index, packet + kRtcpHeaderSize, length - kRtcpHeaderSize)) {
    return false;
  }
  source.rtcp.accept(index);
  if (!known) sourceOf(ssrc) = *fresh;
  *size = static_cast<int>(length);
  return true;
}

}  // namespace janus
}  // namespace lumo
