// A Janus answer or event as the transports receive it: parsed without
// exceptions, then read the way the session and the VideoRoom client read
// it (ids, codes, texts, the publisher list, the SDP of a jsep).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "janus/signaling/json_fields.h"
#include "janus/signaling/sdp.h"
#include "janus/signaling/videoroom_client.h"

namespace {

void readAnswer(const nlohmann::json& answer) {
  using namespace lumo::janus;
  textField(answer, "janus");
  textField(answer, "transaction");
  idField(answer, "session_id");
  idField(answer, "sender");
  idField(field(answer, "data"), "id");
  const nlohmann::json& error = field(answer, "error");
  codeField(error, "code");
  shownText(textField(error, "reason"));
  const nlohmann::json& data = field(field(answer, "plugindata"), "data");
  textField(data, "videoroom");
  idField(data, "room");
  idField(data, "id");
  idField(data, "private_id");
  codeField(data, "error_code");
  shownText(textField(data, "error"));
  intField(answer, "session-timeout", 60, 1, 86400);
  feedsOf(field(data, "publishers"));
  const nlohmann::json& jsep = field(answer, "jsep");
  if (textField(jsep, "type") == "offer" || textField(jsep, "type") == "answer") {
    SessionDescription sdp;
    std::string reason;
    parseSdp(textField(jsep, "sdp"), &sdp, &reason);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
  if (answer.is_discarded()) return 0;
  // Long polls answer with an array of events.
  if (answer.is_array()) {
    for (const nlohmann::json& event : answer) readAnswer(event);
  } else {
    readAnswer(answer);
  }
  return 0;
}
