// Codec-name tests and conversions of codec records to the kit's types.
#ifndef CLIPDECK_AUDIOUTIL_CODEC_NAMES_H_
#define CLIPDECK_AUDIOUTIL_CODEC_NAMES_H_

#include "audioutil/audio_codec.h"
#include "modules/audio_coding/codecs/audio_decoder_factory.h"
#include "modules/audio_coding/codecs/codec_inst.h"

namespace zarvo {

// Each compares plname without regard to case.
bool IsIsac(const AudioCodecInst& codec);
bool IsOpus(const AudioCodecInst& codec);
bool IsPcmU(const AudioCodecInst& codec);
bool IsPcmA(const AudioCodecInst& codec);
bool IsPcm16B(const AudioCodecInst& codec);
bool IsIlbc(const AudioCodecInst& codec);
bool IsG722(const AudioCodecInst& codec);
bool IsAAC(const AudioCodecInst& codec);  // plname begins with "aac"

// True when plfreq is positive and fits the 16-bit rates of the codec
// interface (SampleRateHz, SampleRateHz4Init): 96000 Hz does not.
bool RateFitsCodecInterface(const AudioCodecInst& codec);

// The kit's decoder type for a codec.
webrtc::NetEqDecoder CodecInst2CodecType(const AudioCodecInst& codec);

}  // namespace zarvo

// Copies the record; plname is cut to 31 characters.
webrtc::CodecInst CodecInst_lumo2rtc(const zarvo::AudioCodecInst& codec);

#endif  // CLIPDECK_AUDIOUTIL_CODEC_NAMES_H_
