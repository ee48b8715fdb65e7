// Decimal numbers read from text the server sent: the whole text must be
// digits and the value must lie in the range asked for; nothing throws.
#ifndef SDK_JANUS_CHECKED_NUMBER_H_
#define SDK_JANUS_CHECKED_NUMBER_H_

#include <charconv>
#include <cstdint>
#include <string_view>

namespace lumo {
namespace janus {

// True and *value when text is an unsigned decimal in [min, max].
inline bool readUnsigned(std::string_view text, uint64_t min, uint64_t max, uint64_t* value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < min || parsed > max) return false;
  *value = parsed;
  return true;
}

// The same for an int result (min and max within int).
inline bool readInt(std::string_view text, int min, int max, int* value) {
  uint64_t parsed = 0;
  if (min < 0 ||
      !readUnsigned(text, static_cast<uint64_t>(min), static_cast<uint64_t>(max), &parsed)) {
    return false;
  }
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_CHECKED_NUMBER_H_
