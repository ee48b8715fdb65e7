// Log lines of the codec services start with the emitting object's address;
// the _F forms add the function name.
#ifndef CLIPDECK_MEDIAUTIL_OBJLOG_H_
#define CLIPDECK_MEDIAUTIL_OBJLOG_H_

#include "rtc_base/logging.h"

#define OBJ_LOG(sev) RTC_LOG(sev) << static_cast<const void*>(this) << ": "
#define OBJ_LOG_F(sev) OBJ_LOG(sev) << __func__ << ": "
#define OBJ_LOG_V(sev) RTC_LOG_V(sev) << static_cast<const void*>(this) << ": "

#endif  // CLIPDECK_MEDIAUTIL_OBJLOG_H_
