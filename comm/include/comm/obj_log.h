// Log lines of the library's objects start with the emitting object's
// address; the _F form adds the function name, the _V form takes the
// severity as a value.
//
//   OBJ_LOG(LS_INFO) << "opened";              // "0x55d0c0: opened"
//   OBJ_LOG_F(LS_WARNING) << "queue full";     // "0x55d0c0: push: queue full"
//   OBJ_LOG_V(rtc::logicLogLevel()) << "frame " << ts;
#ifndef CLIPDECK_COMM_OBJ_LOG_H_
#define CLIPDECK_COMM_OBJ_LOG_H_

#include "rtc_base/logging.h"

#define OBJ_LOG(sev) RTC_LOG(sev) << static_cast<const void*>(this) << ": "
#define OBJ_LOG_F(sev) OBJ_LOG(sev) << __func__ << ": "
#define OBJ_LOG_V(sev) RTC_LOG_V(sev) << static_cast<const void*>(this) << ": "

#endif  // CLIPDECK_COMM_OBJ_LOG_H_
