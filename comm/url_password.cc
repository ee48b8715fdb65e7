#include "comm/url_password.h"

#include <cstring>

namespace {

// Ends the authority part of a URL (RFC 3986) or the URL itself in a text.
bool endsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || c == '<' || c == '>' ||
         c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string hideUrlPasswords(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
    const size_t begin = at + 3;
    size_t end = begin;
    while (end < text.size() && !endsAuthority(text[end])) ++end;
    // The last '@' of the authority ends the user information.
    const size_t atsign = text.rfind('@', end == begin ? begin : end - 1);
    at = end;
    if (atsign == std::string::npos || atsign < begin || atsign >= end) continue;
    const size_t colon = text.find(':', begin);
    if (colon == std::string::npos || colon >= atsign) continue;
    out.append(text, done, colon + 1 - done);
    out += "***";
    done = atsign;
  }
  out.append(text, done, std::string::npos);
  return out;
}
