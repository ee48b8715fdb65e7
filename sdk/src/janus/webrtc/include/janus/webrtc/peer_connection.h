// One WebRTC transport to Janus: an ICE agent (libnice, on the shared
// IceLoop) with one component (bundle, rtcp-mux), DTLS-SRTP on top of it,
// and the demultiplexing of what arrives into RTP and RTCP.
#ifndef SDK_JANUS_PEER_CONNECTION_H_
#define SDK_JANUS_PEER_CONNECTION_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "janus/signaling/sdp.h"
#include "janus/webrtc/dtls_srtp.h"
#include "janus/webrtc/ice_loop.h"
#include "janus/webrtc/packet_batch.h"
#include "janus/webrtc/selected_pair_reader.h"
#include "janus/webrtc/udp_route.h"
#include "rtc_base/mutex.h"

typedef struct _NiceAgent NiceAgent;
typedef struct _NiceCandidate NiceCandidate;

namespace lumo {
namespace janus {

class PeerConnection final : public std::enable_shared_from_this<PeerConnection>,
                             private ContextPump::DirectReader {
 public:
  // Called on the ICE thread.
  struct Callbacks {
    std::function<void()> connected;                            // DTLS done, SRTP ready
    std::function<void(const std::string& reason)> failed;      // once
    std::function<void(uint8_t* packet, int size)> rtp;         // plain RTP
    std::function<void(const uint8_t* packet, int size)> rtcp;  // plain RTCP
  };

  // iceInterfaces: names or addresses to gather on (empty: all).
  // controlling: we offered.
  static std::shared_ptr<PeerConnection> create(const std::vector<std::string>& iceInterfaces,
                                                bool controlling, Callbacks callbacks,
                                                std::string* error);
  ~PeerConnection();

  // Gathers host candidates and waits for them (at most timeoutMs).
  bool gather(LocalTransport* local, int timeoutMs, std::string* error);
  // The peer's transport: starts the checks; the DTLS role follows its setup.
  bool setRemote(const SessionDescription& remote, std::string* error);

  // Protects and sends an RTCP packet (any thread); false when not connected.
  bool sendRtcp(std::vector<uint8_t> packet);
  // Protects the batch's plain RTP packets in place (the SRTP tag is
  // appended) and sends them together; the number sent (0 when not
  // connected). *refused (when given) is set to the number SRTP, the
  // agent or the kernel refused. Any thread.
  size_t sendRtpBatch(PacketBatch* batch, size_t* refused = nullptr);
  bool connected() const { return connected_.load(); }
  // What SRTP appends to each RTP packet sent (its tag); 0 until connected.
  size_t rtpTrailerSize();
  // Packets of every kind (RTP, RTCP, DTLS) that SRTP, the ICE agent or the
  // kernel refused to send.
  int64_t sendsDropped() const { return sendsDropped_.load(std::memory_order_relaxed); }
  // Stops the agent; no call-back runs after it returns.
  void close();

  IceLoop& loop() { return *loop_; }

 private:
  PeerConnection(std::shared_ptr<IceLoop> loop, bool controlling, Callbacks callbacks);
  bool setUp(const std::vector<std::string>& iceInterfaces, std::string* error);
  void onState(unsigned int state);
  void onData(uint8_t* data, unsigned int size);
  void startDtls();
  void fail(const std::string& reason);
  void sendRaw(const uint8_t* data, size_t size);
  // Counts packets that were not sent, and says so in the log now and then.
  void dropped(size_t packets, const char* what, int error);
  size_t sendThroughAgent(const PacketBatch& batch);
  void onSelectedPair(const NiceCandidate* local, const NiceCandidate* remote);
  // The context the agent runs in (loop thread).
  GMainContext* agentContext() const;
  // Once ICE has chosen a pair, its socket is read here (loop thread).
  void selectDirectRead();
  // The selected pair's socket and the peer's address, when the pair is
  // plain UDP (loop thread).
  struct SelectedSocket {
    int fd = -1;
    sockaddr_storage peer{};
    socklen_t peerSize = 0;
  };
  bool selectedSocket(const NiceCandidate& remote, SelectedSocket* selected) const;
  bool readReady(int fd) override;
  void timersRan() override { direct_.stepAside(SelectedPairReader::kAfterTimersUs); }

  static void onGatheringDone(NiceAgent*, unsigned int stream, void* self);
  static void onStateChanged(NiceAgent*, unsigned int stream, unsigned int component,
                             unsigned int state, void* self);
  static void onReceive(NiceAgent*, unsigned int stream, unsigned int component, unsigned int size,
                        char* data, void* self);
  static void onNewSelectedPair(NiceAgent*, unsigned int stream, unsigned int component,
                                NiceCandidate* local, NiceCandidate* remote, void* self);

  const std::shared_ptr<IceLoop> loop_;
  const bool controlling_;
  const Callbacks callbacks_;
  NiceAgent* agent_ = nullptr;
  unsigned int stream_ = 0;
  GMainContext* rxContext_ = nullptr;  // the agent's own, when pumped (loop thread)
  uint32_t pumpId_ = 0;                // rxContext_ in the loop's pump
  SelectedPairReader direct_;          // loop thread
  std::string remoteFingerprint_;
  bool dtlsClient_ = true;
  bool remoteSet_ = false;
  std::unique_ptr<DtlsSrtp> dtls_;  // ICE thread; protect calls under sendMutex_
  rtc::Mutex sendMutex_;            // guards the outbound SRTP session and route_
  // The selected pair as a plain UDP path; null (send through the agent)
  // before ICE selects one or when it is not a direct UDP path.
  std::unique_ptr<UdpRoute> route_ GUARDED_BY(sendMutex_);
  rtc::Mutex gatherMutex_;
  bool gathered_ GUARDED_BY(gatherMutex_) = false;
  std::atomic<bool> connected_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> closed_{false};
  std::atomic<int64_t> sendsDropped_{0};
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_PEER_CONNECTION_H_
