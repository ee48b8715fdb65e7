// The result code of the library's codec services: 0 for success.
#ifndef CLIPDECK_MEDIAUTIL_RESULT_H_
#define CLIPDECK_MEDIAUTIL_RESULT_H_

#include <cstdint>

typedef int32_t Result;

namespace zarvo {

constexpr Result kResultOk = 0;
constexpr Result kErrCreateFailed = 1001;   // a component cannot be created
constexpr Result kErrCodecSettings = 1006;  // a codec refused its settings
constexpr Result kErrOutOfRange = 1008;     // an argument out of range
constexpr Result kErrNotReady = 1015;       // not ready or wrong state

}  // namespace zarvo

#endif  // CLIPDECK_MEDIAUTIL_RESULT_H_
