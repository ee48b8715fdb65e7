// Reading the members of JSON that came from the server without trusting
// its shape: a missing member or one of another type reads as empty.
#ifndef SDK_JANUS_JSON_FIELDS_H_
#define SDK_JANUS_JSON_FIELDS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace lumo {
namespace janus {

// Janus's answers nest a few levels; copying a value that nests much deeper
// recurses deep enough to overflow the stack.
inline constexpr int kMaxAnswerDepth = 64;

// An answer of the server's as JSON; discarded (is_discarded()) when it is
// not JSON or nests deeper than kMaxAnswerDepth. Never throws.
inline nlohmann::json parseAnswer(const std::string& text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxAnswerDepth) return nlohmann::json(nlohmann::json::value_t::discarded);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return nlohmann::json::parse(text, nullptr, false);
}

// The member key of an object; null JSON otherwise.
inline const nlohmann::json& field(const nlohmann::json& j, const char* key) {
  static const nlohmann::json kNull;
  if (!j.is_object()) return kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

inline std::string textField(const nlohmann::json& j, const char* key) {
  const nlohmann::json& v = field(j, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// 0 unless the member is a non-negative integer.
inline uint64_t idField(const nlohmann::json& j, const char* key) {
  const nlohmann::json& v = field(j, key);
  return v.is_number_unsigned() ? v.get<uint64_t>() : 0;
}

// fallback unless the member is an integer in [min, max].
inline int64_t intField(const nlohmann::json& j, const char* key, int64_t fallback = 0,
                        int64_t min = INT64_MIN, int64_t max = INT64_MAX) {
  const nlohmann::json& v = field(j, key);
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u <= static_cast<uint64_t>(max) && static_cast<int64_t>(u) >= min
               ? static_cast<int64_t>(u)
               : fallback;
  }
  if (!v.is_number_integer()) return fallback;
  const int64_t i = v.get<int64_t>();
  return i >= min && i <= max ? i : fallback;
}

// An error code: fallback unless the member is an integer that fits an int.
inline int codeField(const nlohmann::json& j, const char* key, int fallback = 0) {
  return static_cast<int>(intField(j, key, fallback, INT32_MIN, INT32_MAX));
}

// Server text for a log line or an error message: at most maxChars
// characters, control bytes shown as '?'.
inline std::string shownText(const std::string& text, size_t maxChars = 80) {
  std::string shown = text.substr(0, maxChars);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_JSON_FIELDS_H_
