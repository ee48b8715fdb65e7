// The codecs known by RTP payload type.
#ifndef CLIPDECK_AUDIOUTIL_PAYLOAD_TABLE_H_
#define CLIPDECK_AUDIOUTIL_PAYLOAD_TABLE_H_

#include "audioutil/audio_codec.h"

namespace zarvo {

// The first record with this pltype, or null.
const AudioCodecInst* AudioCodec4Pltype(int payload);

// True for the payload types an RTP header can carry (0 to 127).
bool IsRtpPayloadType(int payload);

// The dynamic payload type (RFC 3551: 96 to 127) that codecs whose own pltype
// is beyond 127 are sent with; the table's L16 at 44100 Hz (130) is one.
constexpr int kDynamicPayloadTypeForWidePltype = 97;

// The payload type packets of this codec carry: its pltype, or
// kDynamicPayloadTypeForWidePltype when the pltype does not fit.
int RtpPayloadTypeOf(const AudioCodecInst& codec);

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_PAYLOAD_TABLE_H_
