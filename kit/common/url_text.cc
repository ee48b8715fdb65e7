#include "common/url_text.h"

namespace lumo {

std::string withoutPassword(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t begin = scheme + 3;
  // The user part ends at the last '@' before the query: a '/' in a
  // password (not allowed, but typed) must not leave the rest in view.
  const size_t queryAt = url.find_first_of("?#", begin);
  const size_t at = url.rfind('@', queryAt == std::string::npos ? std::string::npos : queryAt);
  if (at == std::string::npos || at < begin) return url;
  const size_t colon = url.find(':', begin);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + kHiddenPassword + url.substr(at);
}

}  // namespace lumo
