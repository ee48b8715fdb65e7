// DTLS-SRTP of one peer connection (RFC 5764): the DTLS handshake over the
// ICE path through memory BIOs, the peer's certificate checked against the
// fingerprint of its SDP, then SRTP/SRTCP sessions keyed from the handshake.
// Not thread-safe: the owner serialises calls (incoming data on the ICE
// thread, protect calls under the owner's send lock).
#ifndef SDK_JANUS_DTLS_SRTP_H_
#define SDK_JANUS_DTLS_SRTP_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "janus/webrtc/dtls_identity.h"
#include "janus/webrtc/srtp_session.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace lumo {
namespace janus {

class DtlsSrtp {
 public:
  using Send = std::function<void(const uint8_t* data, size_t size)>;
  enum class State { kNew, kHandshaking, kConnected, kFailed };

  // client: we start the handshake (setup:active). send: DTLS records out.
  DtlsSrtp(std::shared_ptr<const DtlsIdentity> identity, bool client, std::string remoteFingerprint,
           Send send);
  ~DtlsSrtp();
  DtlsSrtp(const DtlsSrtp&) = delete;
  DtlsSrtp& operator=(const DtlsSrtp&) = delete;

  void start();
  // A DTLS record from the peer.
  void receive(const uint8_t* data, size_t size);
  // Handshake retransmission; call every 100 ms or so while handshaking.
  void onTimer();
  State state() const { return state_; }
  const std::string& failure() const { return failure_; }
  // The SRTP suite the handshake agreed on; meaningful once connected.
  SrtpSession::Suite suite() const { return suite_; }
  // What protectRtp appends to each packet; meaningful once connected.
  size_t rtpTrailerSize() const { return SrtpSession::rtpTrailerSize(suite_); }

  // In place (the tag is appended).
  // False when not connected or the packet is malformed.
  bool protectRtp(std::vector<uint8_t>* packet);
  bool protectRtcp(std::vector<uint8_t>* packet);
  // In place; *size shrinks to the plain packet.
  bool unprotectRtp(uint8_t* packet, int* size);
  bool unprotectRtcp(uint8_t* packet, int* size);

 private:
  void flushOutgoing();
  void advanceHandshake();
  void fail(const std::string& why);
  bool makeSrtpSessions();

  const std::shared_ptr<const DtlsIdentity> identity_;
  const bool client_;
  const std::string remoteFingerprint_;
  const Send send_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::atomic<State> state_{State::kNew};  // read by senders, written on the ICE thread
  std::string failure_;
  SrtpSession::Suite suite_ = SrtpSession::Suite::kAesCm128HmacSha1_80;  // set before kConnected
  std::unique_ptr<SrtpSession> inbound_;
  std::unique_ptr<SrtpSession> outbound_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_DTLS_SRTP_H_
