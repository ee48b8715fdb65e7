// The kit's audio codec description, laid out like the SDK's AudioCodecInst.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_CODEC_INST_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_CODEC_INST_H_

namespace webrtc {

struct CodecInst {
  int pltype;       // RTP payload type
  char plname[32];  // codec name
  int plfreq;       // sample rate in Hz
  int pacsize;      // samples per channel in one packet
  int channels;
  int rate;  // bit rate in bit/s
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_CODEC_INST_H_
