// What the service said about the last failure of each result code, so that
// the code's text can carry it (a Janus server's own error reason, or the
// part of a server address that was refused).
#ifndef SDK_BACKEND_ERROR_DETAIL_H_
#define SDK_BACKEND_ERROR_DETAIL_H_

#include <string>

namespace lumo {

// Remembers detail for code (the last one wins; an empty detail forgets it).
void setErrorDetail(int code, const std::string& detail);
// The detail last remembered for code, or "".
std::string errorDetail(int code);
// Forgets every detail (a new engine starts clean).
void clearErrorDetails();

}  // namespace lumo

#endif  // SDK_BACKEND_ERROR_DETAIL_H_
