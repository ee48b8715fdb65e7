/*
 * Classifies a URL or file name from its text alone, opening nothing. Both predicates start from
 * urlScheme, where an empty result means a plain file name, and then may look at the lower-cased
 * end of the path. An unlisted scheme other than file counts as network, but not as live by its
 * scheme alone.
 */
#include "url_scheme.h"

#include <algorithm>
#include <cctype>

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The path of a URL or file name, without a query or fragment.
std::string pathOf(const std::string& url, bool has_scheme) {
  // In a plain file name "?" and "#" are ordinary characters, so nothing is cut off.
  if (!has_scheme) return url;
  return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

std::string urlScheme(const std::string& url) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then "://".
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  size_t i = 1;
  while (i < url.size()) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
    ++i;
  }
  // "rtp:5004" stops at i = 3, where ":50" differs from "://", so it has no scheme. At the end of
  // the text the comparison is with an empty string and fails as well.
  if (url.compare(i, 3, "://") != 0) return "";
  return lower(url.substr(0, i));
}

bool isLiveUrl(const std::string& url) {
  const std::string scheme = urlScheme(url);
  static const char* const kLiveSchemes[] = {"rtsp",  "rtsps",   "rtmp",   "rtmps", "rtmpt",
                                             "rtmpe", "rtmpte",  "rtmpts", "rtp",   "srtp",
                                             "udp",   "udplite", "srt"};
  for (const char* live : kLiveSchemes) {
    if (scheme == live) return true;
  }
  const std::string path = lower(pathOf(url, !scheme.empty()));
  if (endsWith(path, ".sdp") && (scheme.empty() || scheme == "file")) return true;
  return (scheme == "http" || scheme == "https") && endsWith(path, ".m3u8");
}

bool isNetworkUrl(const std::string& url) {
  const std::string scheme = urlScheme(url);
  if (!scheme.empty() && scheme != "file") return true;
  // Only plain names and file URLs get here.
  return endsWith(lower(pathOf(url, !scheme.empty())), ".sdp");
}
