// The detail of the result being reported to the user on this thread, for
// ILumoEngine::getErrorMessage: inside a call-back it is that call-back's
// result; after a call that failed at once, that call's result.
#ifndef SDK_BACKEND_ERROR_DETAIL_H_
#define SDK_BACKEND_ERROR_DETAIL_H_

#include <string>

#include "backend/result.h"

namespace lumo {

// Makes result the one reported on this thread while the scope lasts (a
// call-back runs in it), then puts back the one before.
class ReportedResult {
 public:
  explicit ReportedResult(const Result& result);
  ~ReportedResult();
  ReportedResult(const ReportedResult&) = delete;
  ReportedResult& operator=(const ReportedResult&) = delete;

 private:
  Result previous_;
};

// Makes result the one reported on this thread until the next: for a result
// returned by the call itself.
void reportResult(const Result& result);

// The detail of the result reported on this thread when its code is code,
// or "".
std::string reportedDetail(int code);

}  // namespace lumo

#endif  // SDK_BACKEND_ERROR_DETAIL_H_
