// Log line prefixes of the player: the object's address and the function
// name (PLAYER_LOG_F), or "do_play " and the status name (PLAYER_LOG_P).
#ifndef CLIPDECK_SDK_PLAYER_PLAYER_LOG_H_
#define CLIPDECK_SDK_PLAYER_PLAYER_LOG_H_

#include "rtc_base/logging.h"

#define PLAYER_LOG_F(sev) RTC_LOG(sev) << this << ": " << __func__ << ": "
#define PLAYER_LOG_FS(sev) PLAYER_LOG_F(sev) << status_str()
#define PLAYER_LOG_P(sev) RTC_LOG(sev) << this << ": do_play " << status_str()
#define PLAYER_LOG_A(sev) RTC_LOG(sev) << this << ": do_play "

#endif  // CLIPDECK_SDK_PLAYER_PLAYER_LOG_H_
