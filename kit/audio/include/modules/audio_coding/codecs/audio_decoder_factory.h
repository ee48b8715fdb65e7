// Decoder types and the factory that builds a decoder for each.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_FACTORY_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_FACTORY_H_

#include "modules/audio_coding/codecs/audio_decoder.h"

namespace webrtc {

enum class NetEqDecoder {
  kDecoderPCMu,
  kDecoderPCMa,
  kDecoderPCMu_2ch,
  kDecoderPCMa_2ch,
  kDecoderILBC,
  kDecoderISAC,
  kDecoderISACswb,
  kDecoderPCM16B,
  kDecoderPCM16Bwb,
  kDecoderPCM16Bswb32kHz,
  kDecoderPCM16Bswb48kHz,
  kDecoderPCM16B_2ch,
  kDecoderG722,
  kDecoderG722_2ch,
  kDecoderOpus,
  kDecoderOpus_2ch,
  kDecoderAAC_16kHz,
  kDecoderAAC_16kHz_2ch,
  kDecoderAAC_32kHz,
  kDecoderAAC_32kHz_2ch,
  kDecoderAAC_48kHz,
  kDecoderAAC_48kHz_2ch,
  kDecoderAAC_44100Hz,
  kDecoderAAC_44100Hz_2ch,
  kDecoderArbitrary,
};

// A new decoder owned by the caller, or null for a type no library here
// decodes (iSAC, stereo G.722, the L16 types, kDecoderArbitrary).
AudioDecoder* CreateAudioDecoder(NetEqDecoder type);

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_DECODER_FACTORY_H_
