// Reading the members of JSON that came from the server without trusting
// its shape: a missing member or one of another type reads as empty.
#ifndef SDK_JANUS_JSON_FIELDS_H_
#define SDK_JANUS_JSON_FIELDS_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace lumo {
namespace janus {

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

inline int64_t intField(const nlohmann::json& j, const char* key, int64_t fallback = 0) {
  const nlohmann::json& v = field(j, key);
  return v.is_number_integer() ? v.get<int64_t>() : fallback;
}

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_JSON_FIELDS_H_
