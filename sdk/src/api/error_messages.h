// Texts of the SDK's result codes, with the detail of the result reported
// on this thread when it has that code (backend/error_detail.h).
#ifndef SDK_API_ERROR_MESSAGES_H_
#define SDK_API_ERROR_MESSAGES_H_

#include <string>

#include "backend/result.h"

namespace lumo {

std::string errorMessage(int code);
// The text of result's code with result's own detail.
std::string errorMessage(const Result& result);

}  // namespace lumo

#endif  // SDK_API_ERROR_MESSAGES_H_
