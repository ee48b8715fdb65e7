// Log lines of the audio codec services: the emitting object's address,
// then (for the _F form) the function name, then the text.
#ifndef CLIPDECK_AUDIOUTIL_AUDIO_LOG_H_
#define CLIPDECK_AUDIOUTIL_AUDIO_LOG_H_

#include "rtc_base/logging.h"

#define AUDIO_LOG(sev) RTC_LOG(sev) << static_cast<const void*>(this) << ": "
#define AUDIO_LOG_F(sev) AUDIO_LOG(sev) << __func__ << ": "

#endif  // CLIPDECK_AUDIOUTIL_AUDIO_LOG_H_
