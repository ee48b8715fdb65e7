#include "comm/inputcheck.h"

#include "rtc_base/logging.h"

namespace zarvo {

int InputStringArgValid(const std::string& s) {
  if (!s.empty()) return 0;
  RTC_LOG_F(LS_WARNING) << "invalid params: str1 is empty.";
  return kErrInvalidArgument;
}

int InputValueRange(int value, int min, int max) {
  if (min <= value && value <= max) return 0;
  RTC_LOG_F(LS_WARNING) << "invalid params: val=" << value << " valid in[" << min << "," << max
                        << "]";
  return kErrInvalidArgument;
}

}  // namespace zarvo
