// URLs as they may be shown: a password in the user part
// ("scheme://user:password@host") replaced, so that no log line, error
// text, console line or output file of the SDK or lumobench carries it.
#ifndef COMMON_URL_TEXT_H_
#define COMMON_URL_TEXT_H_

#include <string>

namespace lumo {

inline constexpr const char* kHiddenPassword = "***";

// url with the password of its user part replaced by kHiddenPassword;
// text without one is returned as it is.
std::string withoutPassword(const std::string& url);

}  // namespace lumo

#endif  // COMMON_URL_TEXT_H_
