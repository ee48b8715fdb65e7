#include "embedded/service_params.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "common/url_text.h"

namespace lumo {
namespace {

constexpr char kScheme[] = "embedded";
constexpr int kMaxMs = 24 * 3600 * 1000;

bool parseInt(const std::string& text, int64_t minimum, int64_t maximum, int64_t* value) {
  // At most 18 digits, so the largest value, 999999999999999999, fits in int64_t and strtoll
  // cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    // Signs and spaces, which strtoll would accept, are refused here, so "-1" fails before any
    // range check.
    if (c < '0' || c > '9') return false;
  }
  const int64_t parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (parsed < minimum || parsed > maximum) return false;
  *value = parsed;
  return true;
}

bool parseMs(const std::string& text, int minimum, int* value) {
  int64_t parsed = 0;
  // The upper limit of 86,400,000 fits in an int, which makes the narrowing cast below lossless.
  if (!parseInt(text, minimum, kMaxMs, &parsed)) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool parsePercent(const std::string& text, double* value) {
  if (text.empty()) return false;
  for (char c : text) {
    // strtod alone would also take signs, exponents, hex, "inf" and "nan"; only digits and dots
    // get through.
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  // The end check catches what the character filter lets pass: "1.2.3" stops at its second dot,
  // and "." converts nothing.
  if (errno != 0 || *end != '\0' || parsed < 0 || parsed > 100) return false;
  *value = parsed;
  return true;
}

bool parseRange(const std::string& text, NumberRange* range) {
  // Splits at the first dash; with "3--4" the second half is "-4", which parseInt refuses. Both
  // ends belong to the range, so "1-1" is valid.
  const size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  NumberRange parsed;
  if (!parseInt(text.substr(0, dash), 1, INT64_MAX / 2, &parsed.first) ||
      !parseInt(text.substr(dash + 1), 1, INT64_MAX / 2, &parsed.last) ||
      parsed.last < parsed.first) {
    return false;
  }
  *range = parsed;
  return true;
}

bool parseRoomIds(const std::string& text, std::vector<std::string>* rooms) {
  std::vector<std::string> parsed;
  size_t begin = 0;
  while (true) {
    const size_t comma = text.find(',', begin);
    const std::string id = text.substr(begin, comma == std::string::npos ? comma : comma - begin);
    // Empty ids are errors, not skipped: "a,,b" fails, and so does a trailing comma, since the
    // last pass then sees an empty rest.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
      const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '.';
      if (!allowed) return false;
    }
    parsed.push_back(id);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  *rooms = std::move(parsed);
  return true;
}

struct ParamRule {
  const char* expected;  // shown in the error message
  std::function<bool(const std::string&, ServiceParams*)> apply;
};

// The table is built on the first call and shared afterwards. A new parameter needs one entry
// here: the expected text for the error message and a function that returns false on a bad value.
const std::map<std::string, ParamRule>& rules() {
  static const std::map<std::string, ParamRule> kRules = {
      {"latency_ms",
       {"milliseconds, 0 or more",
        [](const std::string& v, ServiceParams* p) { return parseMs(v, 0, &p->latencyMs); }}},
      {"delay_ms",
       {"milliseconds, 0 or more",
        [](const std::string& v, ServiceParams* p) { return parseMs(v, 0, &p->delayMs); }}},
      {"loss",
       {"a percentage from 0 to 100",
        [](const std::string& v, ServiceParams* p) { return parsePercent(v, &p->lossPercent); }}},
      {"schedule_errors",
       {"a range A-B of request numbers from 1, A <= B",
        [](const std::string& v, ServiceParams* p) { return parseRange(v, &p->scheduleErrors); }}},
      {"join_errors",
       {"a range A-B of join attempt numbers from 1, A <= B",
        [](const std::string& v, ServiceParams* p) { return parseRange(v, &p->joinErrors); }}},
      {"reconnect_after_ms",
       {"milliseconds, 1 or more",
        [](const std::string& v, ServiceParams* p) {
          return parseMs(v, 1, &p->reconnectAfterMs);
        }}},
      {"drop_after_ms",
       {"milliseconds, 1 or more",
        [](const std::string& v, ServiceParams* p) { return parseMs(v, 1, &p->dropAfterMs); }}},
      {"rooms",
       {"room ids separated by commas (letters, digits, '_', '-', '.')",
        [](const std::string& v, ServiceParams* p) { return parseRoomIds(v, &p->rooms); }}},
      {"record_dir",
       {"a folder path",
        [](const std::string& v, ServiceParams* p) {
          // The path is taken literally, with no percent-decoding. A NUL is refused because C file
          // calls would end the path there.
          if (v.empty() || v.find('\0') != std::string::npos) return false;
          p->recordDir = v;
          return true;
        }}},
  };
  return kRules;
}

}  // namespace

AddressError parseServerAddress(const std::string& address, ServiceParams* params,
                                std::string* message) {
  ServiceParams parsed;
  if (address == kScheme) {
    *params = parsed;
    return AddressError::kNone;
  }
  const std::string prefix = std::string(kScheme) + "://";
  if (address.compare(0, prefix.size(), prefix) != 0) {
    *message = "server address '" + withoutPassword(address) +
               "' is not served here: only \"embedded\" and \"embedded://?key=value&...\"";
    return AddressError::kBadAddress;
  }
  std::string rest = address.substr(prefix.size());
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  if (rest.empty()) {
    *params = parsed;
    return AddressError::kNone;
  }
  if (rest[0] != '?') {
    *message = "server address '" + withoutPassword(address) +
               "': parameters must follow \"embedded://?\"";
    return AddressError::kBadAddress;
  }
  std::set<std::string> seen;
  size_t begin = 1;
  // After the last item begin becomes size + 1, which ends the loop. begin == size is still a
  // valid substr position, so a lone "?" or a trailing '&' gives one empty item, skipped below.
  while (begin <= rest.size()) {
    const size_t amp = rest.find('&', begin);
    const std::string item = rest.substr(begin, amp == std::string::npos ? amp : amp - begin);
    begin = amp == std::string::npos ? rest.size() + 1 : amp + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    // Only the first '=' splits, so "record_dir=a=b" has the value "a=b". Without any '=', substr
    // takes the whole item as the key.
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    auto rule = rules().find(key);
    if (rule == rules().end()) {
      *message = "unknown parameter '" + key + "'";
      return AddressError::kBadParameter;
    }
    // Checked before the value is parsed, so a repeated key is reported as such even when its
    // second value is malformed.
    if (!seen.insert(key).second) {
      *message = "parameter '" + key + "' given twice";
      return AddressError::kBadParameter;
    }
    if (eq == std::string::npos || !rule->second.apply(value, &parsed)) {
      *message = "parameter '" + key + "' has a malformed value '" + value + "' (expected " +
                 rule->second.expected + ")";
      return AddressError::kBadParameter;
    }
  }
  *params = parsed;
  return AddressError::kNone;
}

}  // namespace lumo
