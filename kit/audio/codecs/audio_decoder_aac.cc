#include "modules/audio_coding/codecs/aac/audio_decoder_aac.h"

#include <neaacdec.h>

#include <algorithm>
#include <vector>

#include "rtc_base/logging.h"

namespace webrtc {
namespace {
constexpr int kAacSamplesPerFrame = 1024;
}

AudioDecoderACC::~AudioDecoderACC() { CloseDecoder(); }

void AudioDecoderACC::CloseDecoder() {
  if (faad_handle_) NeAACDecClose(static_cast<NeAACDecHandle>(faad_handle_));
  faad_handle_ = nullptr;
}

int AudioDecoderACC::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  return encoded_len > 0 ? kAacSamplesPerFrame : -1;
}

bool AudioDecoderACC::InitDecoderByEncodedData(const uint8_t* encoded, size_t encoded_len,
                                               int sample_rate_hz) {
  NeAACDecHandle handle = NeAACDecOpen();
  if (!handle) return false;
  faad_handle_ = handle;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
  config->defSampleRate = static_cast<unsigned long>(sample_rate_hz);
  config->defObjectType = LC;
  config->outputFormat = FAAD_FMT_16BIT;
  config->downMatrix = 0;
  config->dontUpSampleImplicitSBR = 1;
  NeAACDecSetConfiguration(handle, config);

  // FAAD2 takes a non-const buffer; hand it a copy.
  std::vector<unsigned char> copy(encoded, encoded + encoded_len);
  unsigned long rate = static_cast<unsigned long>(sample_rate_hz);
  unsigned char found_channels = static_cast<unsigned char>(channels);
  const long ret = NeAACDecInit(handle, copy.data(), static_cast<unsigned long>(copy.size()), &rate,
                                &found_channels);
  RTC_LOG_F(LS_INFO) << "faacDecInit faaDecodedSamplerate = " << rate
                     << ", faaDecodedChannels = " << static_cast<int>(found_channels);
  if (ret < 0) {
    RTC_LOG(LS_INFO) << "faacDecInit, error = "
                     << NeAACDecGetErrorMessage(static_cast<unsigned char>(-ret));
    return false;
  }
  return true;
}

int AudioDecoderACC::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                    size_t max_decoded_bytes, int16_t* decoded,
                                    SpeechType* speech_type) {
  *speech_type = kSpeech;
  if (!faad_handle_) {
    // A refused first packet leaves FAAD2 open; decoding below reports the error.
    InitDecoderByEncodedData(encoded, encoded_len, sample_rate_hz);
    if (!faad_handle_) return -1;
  }
  // Never let FAAD2 write beyond the caller's buffer.
  const unsigned long out_bytes = static_cast<unsigned long>(
      std::min<size_t>(channels * kAacSamplesPerFrame * sizeof(int16_t), max_decoded_bytes));
  std::vector<unsigned char> input(encoded, encoded + encoded_len);
  NeAACDecFrameInfo info{};
  void* pcm = NeAACDecDecode2(static_cast<NeAACDecHandle>(faad_handle_), &info, input.data(),
                              static_cast<unsigned long>(input.size()),
                              reinterpret_cast<void**>(&decoded), out_bytes);
  if (info.error != 0) {
    RTC_LOG(LS_INFO) << "faacDecDecode, error = " << static_cast<int>(info.error) << " "
                     << NeAACDecGetErrorMessage(info.error);
    CloseDecoder();
    if (!InitDecoderByEncodedData(encoded, encoded_len, sample_rate_hz)) {
      RTC_LOG(LS_WARNING) << "faacDecInit failed again,, error = " << static_cast<int>(info.error);
      CloseDecoder();
      return -1;
    }
    info = NeAACDecFrameInfo{};
    input.assign(encoded, encoded + encoded_len);
    pcm = NeAACDecDecode2(static_cast<NeAACDecHandle>(faad_handle_), &info, input.data(),
                          static_cast<unsigned long>(input.size()),
                          reinterpret_cast<void**>(&decoded), out_bytes);
    if (info.error != 0) {
      RTC_LOG(LS_WARNING) << "faacDecDecode failed again, error = " << static_cast<int>(info.error)
                          << " " << NeAACDecGetErrorMessage(info.error);
      return -1;
    }
  }
  if (pcm && info.samples > 0) return static_cast<int>(info.samples);
  RTC_LOG(LS_INFO) << "faacDecDecode failed, frameInfo.samples = " << info.samples
                   << " pcm_data = " << pcm;
  return -1;
}

}  // namespace webrtc
