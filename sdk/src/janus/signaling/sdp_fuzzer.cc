// Janus's SDP as it arrives: parsed, and when it parses, answered as a
// subscriber would answer it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "janus/signaling/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lumo::janus::SessionDescription offer;
  std::string error;
  if (!lumo::janus::parseSdp(text, &offer, &error)) return 0;
  lumo::janus::LocalTransport local;
  local.iceUfrag = "ufrag";
  local.icePwd = "password-of-twenty-two";
  local.fingerprint = "AA:BB";
  local.candidates = {"candidate:1 1 udp 2130706431 127.0.0.1 40000 typ host"};
  const std::string answer = lumo::janus::makeSubscriberAnswer(offer, local, 1234);
  // Our answer must read back: one media section for each offered, the
  // ones taken with their mid and payload type, the others refused. (An
  // answer taking nothing has no transport to read.)
  if (!offer.find("audio") && !offer.find("video")) return 0;
  lumo::janus::SessionDescription reparsed;
  if (!lumo::janus::parseSdp(answer, &reparsed, &error)) std::abort();
  if (reparsed.media.size() != offer.media.size()) std::abort();
  for (size_t i = 0; i < offer.media.size(); ++i) {
    const lumo::janus::SdpMedia& offered = offer.media[i];
    const lumo::janus::SdpMedia& answered = reparsed.media[i];
    if (answered.kind != offered.kind) std::abort();
    const bool taken = (offered.kind == "audio" || offered.kind == "video") &&
                       offered.payloadType >= 0 && offered.port != 0;
    if (!taken) {
      if (answered.port != 0) std::abort();
      continue;
    }
    if (answered.mid != offered.mid || answered.payloadType != offered.payloadType ||
        answered.direction != "recvonly") {
      std::abort();
    }
  }
  return 0;
}
