// Janus's SDP as it arrives: parsed, and when it parses, answered as a
// subscriber would answer it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "janus/sdp.h"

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
  lumo::janus::SessionDescription reparsed;
  lumo::janus::parseSdp(answer, &reparsed, &error);
  return 0;
}
