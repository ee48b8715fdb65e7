// Codec identifiers and the audio codec description shared by the
// conferencing SDK and libclipdeck. Header-only, so libclipdeck can use it
// without linking the SDK.
#ifndef LUMO_CODEC_TYPES_CODEC_TYPES_H_
#define LUMO_CODEC_TYPES_CODEC_TYPES_H_

namespace zarvo {
namespace lumo {

enum AudioCodec {
  codec_pcm = 0,
  codec_aac = 1,
  codec_vorbise = 2,
  codec_opus = 3,
  codec_isac = 4,
  codec_pcma = 5,
  codec_pcmu = 6,
  codec_audio_unknown = 99,  // a codec without a value of its own
};

enum VideoCodec {
  codec_vp8 = 0,
  codec_default = codec_vp8,
  codec_h264 = 1,
  codec_vp9 = 2,
  codec_h265 = 3,
  codec_i420 = 4,
  codec_video_unknown = 99,  // a codec without a value of its own
};

// An audio codec description. Two records are equal when everything but the
// name agrees.
struct AudioCodecInst {
  int pltype;       // RTP payload type
  char plname[32];  // codec name
  int plfreq;       // sample rate in Hz
  int pacsize;      // samples per packet
  int channels;
  int rate;  // bit rate in bit/s

  bool operator==(const AudioCodecInst& other) const {
    return pltype == other.pltype && plfreq == other.plfreq && pacsize == other.pacsize &&
           channels == other.channels && rate == other.rate;
  }
  bool operator!=(const AudioCodecInst& other) const { return !(*this == other); }
};

inline constexpr AudioCodecInst kTbPcmu = {0, "PCMU", 8000, 160, 1, 64000};
inline constexpr AudioCodecInst kTbPcma = {8, "PCMA", 8000, 160, 1, 64000};
inline constexpr AudioCodecInst kTbG722 = {9, "G722", 16000, 320, 1, 64000};
inline constexpr AudioCodecInst kTbIlbc = {102, "ILBC", 8000, 240, 1, 13300};
inline constexpr AudioCodecInst kTbIsac16 = {103, "ISAC", 16000, 480, 1, 32000};
inline constexpr AudioCodecInst kTbIsac32 = {104, "ISAC", 32000, 960, 1, 56000};
inline constexpr AudioCodecInst kTbPcm16 = {108, "L16", 16000, 160, 1, 256000};
inline constexpr AudioCodecInst kTbPcm16Bwb = {108, "L16", 16000, 320, 1, 256000};
inline constexpr AudioCodecInst kTbOpus = {111, "opus", 48000, 960, 2, 64000};
inline constexpr AudioCodecInst kTbAac16 = {114, "AAC", 16000, 1024, 1, 32000};
inline constexpr AudioCodecInst kTbAac48 = {116, "AAC", 48000, 1024, 1, 32000};
inline constexpr AudioCodecInst kTbAac441 = {124, "AAC", 44100, 1024, 1, 32000};
inline constexpr AudioCodecInst kTbPcm441 = {130, "L16", 44100, 441, 1, 705600};

}  // namespace lumo
}  // namespace zarvo

#endif  // LUMO_CODEC_TYPES_CODEC_TYPES_H_
