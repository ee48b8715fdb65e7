// The codecs known by RTP payload type.
#ifndef CLIPDECK_AUDIOUTIL_PAYLOAD_TABLE_H_
#define CLIPDECK_AUDIOUTIL_PAYLOAD_TABLE_H_

#include "audioutil/audio_codec.h"

namespace zarvo {

// The first record with this pltype, or null.
const AudioCodecInst* AudioCodec4Pltype(int payload);

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_PAYLOAD_TABLE_H_
