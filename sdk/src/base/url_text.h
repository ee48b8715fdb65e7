// URLs as they may be shown: a password in the user part
// ("scheme://user:password@host") replaced, so that logs and error texts
// never carry it.
#ifndef SDK_BASE_URL_TEXT_H_
#define SDK_BASE_URL_TEXT_H_

#include <string>

namespace lumo {

inline constexpr const char* kHiddenPassword = "***";

// url with the password of its user part replaced by kHiddenPassword;
// text without one is returned as it is.
std::string withoutPassword(const std::string& url);

}  // namespace lumo

#endif  // SDK_BASE_URL_TEXT_H_
