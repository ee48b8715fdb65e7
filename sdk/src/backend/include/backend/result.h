// The outcome of a request as a service reports it: the result code and, for
// a failure, what the service said about it (a Janus server's own reason,
// the part of a server address that was refused). Each result carries its
// own detail, so two users failing with the same code keep their reasons.
#ifndef SDK_BACKEND_RESULT_H_
#define SDK_BACKEND_RESULT_H_

#include <string>
#include <utility>

namespace lumo {

struct Result {
  // A bare code is a result without detail.
  Result(int resultCode = 0) : code(resultCode) {}  // NOLINT(google-explicit-constructor)
  Result(int resultCode, std::string why) : code(resultCode), detail(std::move(why)) {}

  int code;
  std::string detail;
};

}  // namespace lumo

#endif  // SDK_BACKEND_RESULT_H_
