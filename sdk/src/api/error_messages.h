// Texts of the SDK's result codes, and the detail of the last refused
// server address.
#ifndef SDK_API_ERROR_MESSAGES_H_
#define SDK_API_ERROR_MESSAGES_H_

#include <string>

namespace lumo {

std::string errorMessage(int code);
// Detail appended to the texts of kLumoErrBadServerAddress and
// kLumoErrBadServerParameter.
void setAddressErrorDetail(const std::string& detail);

}  // namespace lumo

#endif  // SDK_API_ERROR_MESSAGES_H_
