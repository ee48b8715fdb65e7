#include "janus/signaling/janus_address.h"

#include <cctype>
#include <cstdlib>

#include "common/url_text.h"

namespace lumo {
namespace janus {
namespace {

constexpr const char* kHttpScheme = "janus://";
constexpr const char* kWsScheme = "janus+ws://";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool hostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool interfaceChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
         c == ':';
}

bool parseNumber(const std::string& text, long min, long max, long* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *value = std::atol(text.c_str());
  return *value >= min && *value <= max;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986 percent-decoding; false on a broken escape.
bool percentDecode(const std::string& text, std::string* out) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  *out = std::move(decoded);
  return true;
}

// USER[:PASSWORD] of the address.
bool parseUserInfo(const std::string& userInfo, JanusAddress* out, std::string* message) {
  const size_t colon = userInfo.find(':');
  if (!percentDecode(userInfo.substr(0, colon), &out->user) ||
      (colon != std::string::npos && !percentDecode(userInfo.substr(colon + 1), &out->password))) {
    *message = "bad user or password: a '%' must begin an escape like %40";
    return false;
  }
  return true;
}

bool parseParameter(const std::string& item, JanusAddress* out, std::string* message) {
  const size_t eq = item.find('=');
  const std::string key = item.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
  if (key == "ice") {
    size_t begin = 0;
    while (begin <= value.size()) {
      const size_t end = value.find(',', begin);
      const std::string name = value.substr(begin, end == std::string::npos ? end : end - begin);
      bool valid = !name.empty();
      for (char c : name) valid = valid && interfaceChar(c);
      if (!valid) {
        *message = "parameter ice: expected interface names or addresses separated by commas";
        return false;
      }
      out->iceInterfaces.push_back(name);
      if (end == std::string::npos) break;
      begin = end + 1;
    }
    return true;
  }
  if (key == "publishers") {
    long n = 0;
    if (!parseNumber(value, 1, 100, &n)) {
      *message = "parameter publishers: expected a number from 1 to 100";
      return false;
    }
    out->publishers = static_cast<int>(n);
    return true;
  }
  *message = "unknown parameter \"" + key + "\" (known: ice, publishers)";
  return false;
}

}  // namespace

std::string JanusAddress::httpBase() const {
  return "http://" + host + ":" + std::to_string(port) + "/janus";
}

std::string JanusAddress::wsUrl() const {
  return "ws://" + host + ":" + std::to_string(port) + "/";
}

bool isJanusAddress(const std::string& address) {
  return startsWith(address, kHttpScheme) || startsWith(address, kWsScheme);
}

bool parseJanusAddress(const std::string& address, JanusAddress* out, std::string* message,
                       bool* inParameters) {
  if (inParameters) *inParameters = false;
  JanusAddress parsed;
  std::string rest;
  if (startsWith(address, kWsScheme)) {
    parsed.websocket = true;
    parsed.port = 8188;
    rest = address.substr(std::string(kWsScheme).size());
  } else if (startsWith(address, kHttpScheme)) {
    parsed.port = 8088;
    rest = address.substr(std::string(kHttpScheme).size());
  } else {
    *message = "expected janus://HOST[:PORT] or janus+ws://HOST[:PORT]";
    return false;
  }
  const size_t query = rest.find('?');
  std::string authority = rest.substr(0, query);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    if (!parseUserInfo(authority.substr(0, at), &parsed, message)) return false;
    authority.erase(0, at + 1);
  }
  const size_t colon = authority.find(':');
  parsed.host = authority.substr(0, colon);
  bool hostValid = !parsed.host.empty();
  for (char c : parsed.host) hostValid = hostValid && hostChar(c);
  if (!hostValid) {
    *message = "bad host \"" + parsed.host + "\" in " + withoutPassword(address);
    return false;
  }
  if (colon != std::string::npos) {
    long port = 0;
    if (!parseNumber(authority.substr(colon + 1), 1, 65535, &port)) {
      *message = "bad port \"" + authority.substr(colon + 1) + "\": expected 1 to 65535";
      return false;
    }
    parsed.port = static_cast<int>(port);
  }
  if (query != std::string::npos) {
    const std::string params = rest.substr(query + 1);
    size_t begin = 0;
    while (begin < params.size()) {
      const size_t end = params.find('&', begin);
      const std::string item = params.substr(begin, end == std::string::npos ? end : end - begin);
      if (!item.empty() && !parseParameter(item, &parsed, message)) {
        if (inParameters) *inParameters = true;
        return false;
      }
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  *out = std::move(parsed);
  return true;
}

}  // namespace janus
}  // namespace lumo
