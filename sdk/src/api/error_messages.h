// Texts of the SDK's result codes, with what the service said about the
// last failure of that code (backend/error_detail.h).
#ifndef SDK_API_ERROR_MESSAGES_H_
#define SDK_API_ERROR_MESSAGES_H_

#include <string>

namespace lumo {

std::string errorMessage(int code);

}  // namespace lumo

#endif  // SDK_API_ERROR_MESSAGES_H_
