// Cuts an H.264 Annex B frame into the fragment table of the RTP sender.
#ifndef CLIPDECK_SDKPLAYER_RTC_FRAGMENTATION_H_
#define CLIPDECK_SDKPLAYER_RTC_FRAGMENTATION_H_

#include <cstdint>

#include "clipdeck/export.h"
#include "modules/include/rtp_fragmentation_header.h"

// A key frame gets one fragment per NAL unit (at most 32, searched in its
// first 1024 bytes); any other frame one fragment behind a 4-byte start code.
// False for null data or a negative len.
CLIPDECK_EXPORT bool prepareRTCFragmentation(webrtc::RTPFragmentationHeader& header,
                                             const uint8_t* data, int len, bool isKeyframe);

#endif  // CLIPDECK_SDKPLAYER_RTC_FRAGMENTATION_H_
