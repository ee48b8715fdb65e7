// The SDP this backend exchanges with Janus: one bundled ICE/DTLS
// transport (rtcp-mux) carrying Opus audio and H.264 video.
#ifndef SDK_JANUS_SDP_H_
#define SDK_JANUS_SDP_H_

#include <cstdint>
#include <string>
#include <vector>

namespace lumo {
namespace janus {

struct SdpMedia {
  std::string kind;      // "audio", "video", "application", ...
  int port = 0;          // 0: refused
  std::string protocol;  // "UDP/TLS/RTP/SAVPF", ...
  std::vector<std::string> formats;
  std::string mid;
  std::string direction;  // sendrecv, sendonly, recvonly, inactive
  int payloadType = -1;   // of the codec we use (opus, H264 mode 1), -1 when absent
  std::string fmtp;       // of that payload type
  uint32_t ssrc = 0;      // first a=ssrc
};

struct SessionDescription {
  std::string iceUfrag;
  std::string icePwd;
  std::string fingerprint;              // sha-256
  std::string setup;                    // actpass, active, passive
  std::vector<std::string> candidates;  // "candidate:..." lines without "a="
  std::vector<SdpMedia> media;

  const SdpMedia* find(const std::string& kind) const;
};

// Parses what Janus sends; false with the reason when transport attributes
// are missing.
bool parseSdp(const std::string& text, SessionDescription* out, std::string* error);

struct LocalTransport {
  std::string iceUfrag;
  std::string icePwd;
  std::string fingerprint;
  std::vector<std::string> candidates;  // "candidate:..."
};

// A publisher's offer: sendonly Opus (mid 0) and H.264 (mid 1), setup actpass.
std::string makePublisherOffer(const LocalTransport& local, uint32_t audioSsrc, uint32_t videoSsrc);
// A subscriber's answer to Janus's offer: recvonly for the audio and video
// we take, other media refused; setup active.
std::string makeSubscriberAnswer(const SessionDescription& offer, const LocalTransport& local,
                                 uint32_t receiverSsrc);

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_SDP_H_
