// The DTLS certificate of this run: an ECDSA P-256 key with a self-signed
// certificate, made once per process and shared by every peer connection.
#ifndef SDK_JANUS_DTLS_IDENTITY_H_
#define SDK_JANUS_DTLS_IDENTITY_H_

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace lumo {
namespace janus {

class DtlsIdentity {
 public:
  // Null when OpenSSL could not make the key or certificate.
  static std::shared_ptr<const DtlsIdentity> shared();
  ~DtlsIdentity();

  EVP_PKEY* key() const { return key_; }
  X509* certificate() const { return certificate_; }
  // "sha-256" fingerprint as SDP writes it: upper-case hex pairs with colons.
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  DtlsIdentity(EVP_PKEY* key, X509* certificate);
  EVP_PKEY* key_;
  X509* certificate_;
  std::string fingerprint_;
};

// The sha-256 fingerprint of any certificate, in the SDP form.
std::string certificateFingerprint(X509* certificate);

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_DTLS_IDENTITY_H_
