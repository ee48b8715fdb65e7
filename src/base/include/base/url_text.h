// URLs as lumobench shows them: a password in the user part
// ("scheme://user:password@host") replaced, so that no log line, console
// line or output file carries it.
#ifndef SRC_BASE_URL_TEXT_H_
#define SRC_BASE_URL_TEXT_H_

#include <string>

inline constexpr const char* kHiddenPassword = "***";

// url with the password of its user part replaced by kHiddenPassword;
// text without one is returned as it is.
std::string withoutPassword(const std::string& url);

#endif  // SRC_BASE_URL_TEXT_H_
