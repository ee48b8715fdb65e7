/*
 * Maps a NetEqDecoder type to a new decoder object, with the channel count fixed by the type.
 */
#include "modules/audio_coding/codecs/audio_decoder_factory.h"

#include "modules/audio_coding/codecs/aac/audio_decoder_aac.h"
#include "modules/audio_coding/codecs/audio_decoder_ffmpeg.h"
#include "modules/audio_coding/codecs/g711/audio_decoder_g711.h"
#include "modules/audio_coding/codecs/opus/audio_decoder_opus.h"

namespace webrtc {

// The caller owns the returned object and must handle nullptr for unsupported types. The G.722 and
// Opus decoders refuse to decode until their Init has succeeded.
AudioDecoder* CreateAudioDecoder(NetEqDecoder type) {
  switch (type) {
    case NetEqDecoder::kDecoderPCMu:
      return new AudioDecoderPcmU(1);
    case NetEqDecoder::kDecoderPCMu_2ch:
      return new AudioDecoderPcmU(2);
    case NetEqDecoder::kDecoderPCMa:
      return new AudioDecoderPcmA(1);
    case NetEqDecoder::kDecoderPCMa_2ch:
      return new AudioDecoderPcmA(2);
    case NetEqDecoder::kDecoderILBC:
      return new AudioDecoderIlbc();
    case NetEqDecoder::kDecoderG722:
      return new AudioDecoderG722();
    case NetEqDecoder::kDecoderOpus:
      return new AudioDecoderOpus(1);
    case NetEqDecoder::kDecoderOpus_2ch:
      return new AudioDecoderOpus(2);
    // The four rates share one class because the rate is not chosen here: AudioDecoderACC takes it
    // from the ADTS header, or from the sample_rate_hz passed with the packet that opens the
    // codec.
    case NetEqDecoder::kDecoderAAC_16kHz:
    case NetEqDecoder::kDecoderAAC_32kHz:
    case NetEqDecoder::kDecoderAAC_48kHz:
    case NetEqDecoder::kDecoderAAC_44100Hz:
      return new AudioDecoderACC(1);
    case NetEqDecoder::kDecoderAAC_16kHz_2ch:
    case NetEqDecoder::kDecoderAAC_32kHz_2ch:
    case NetEqDecoder::kDecoderAAC_48kHz_2ch:
    case NetEqDecoder::kDecoderAAC_44100Hz_2ch:
      return new AudioDecoderACC(2);
    default:
      return nullptr;  // iSAC, stereo G.722, L16 and arbitrary types
  }
}

}  // namespace webrtc
