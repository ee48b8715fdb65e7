/*
 * Builds one self-signed P-256 certificate with its key on first demand and gives later callers
 * the same pair, along with the certificate's SHA-256 fingerprint as text. The lock is held while
 * building, so concurrent first callers cannot make two. A failure stores nothing, and the next
 * call tries again.
 */
#include "janus/webrtc/dtls_identity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <mutex>

#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {
namespace {

X509* selfSigned(EVP_PKEY* key) {
  X509* certificate = X509_new();
  if (!certificate) return nullptr;
  uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Clearing the top bit keeps the serial from going negative where long has 32 bits.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial & 0x7fffffff);
  // Starting a day back lets a peer whose clock is somewhat behind still find the certificate
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("lumobench"), -1, -1, 0);
  // The signature covers the names, dates and key, so they are all set before signing.
  X509_set_issuer_name(certificate, name);
  if (X509_sign(certificate, key, EVP_sha256()) == 0) {
    X509_free(certificate);
    return nullptr;
  }
  return certificate;
}

}  // namespace

std::string certificateFingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return "";
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  // Byte 0x3A becomes "3A"; the 32 bytes of SHA-256 give 95 characters with colons.
  for (unsigned int i = 0; i < size; ++i) {
    if (i) text += ':';
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

std::shared_ptr<const DtlsIdentity> DtlsIdentity::shared() {
  static rtc::Mutex mutex;
  static std::shared_ptr<const DtlsIdentity> identity;
  rtc::MutexLock lock(&mutex);
  if (identity) return identity;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return nullptr;
  X509* certificate = selfSigned(key);
  if (!certificate) {
    // selfSigned leaves the key to its caller even when it fails.
    EVP_PKEY_free(key);
    return nullptr;
  }
  identity.reset(new DtlsIdentity(key, certificate));
  return identity;
}

DtlsIdentity::DtlsIdentity(EVP_PKEY* key, X509* certificate)
    : key_(key), certificate_(certificate), fingerprint_(certificateFingerprint(certificate)) {}

DtlsIdentity::~DtlsIdentity() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

}  // namespace janus
}  // namespace lumo
