#include "modules/audio_coding/codecs/aac/audio_decoder_aac.h"

#include <neaacdec.h>

#include <algorithm>
#include <vector>

#include "rtc_base/logging.h"

// Lines start with the emitting object's address, like the library's other codec lines.
#define AAC_LOG(sev) RTC_LOG(sev) << static_cast<const void*>(this) << ": "
#define AAC_LOG_F(sev) AAC_LOG(sev) << __func__ << ": "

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
  AAC_LOG_F(LS_INFO) << "faacDecInit faaDecodedSamplerate = " << rate
                     << ", faaDecodedChannels = " << static_cast<int>(found_channels);
  if (ret < 0) {
    AAC_LOG(LS_INFO) << "faacDecInit, error = "
                     << NeAACDecGetErrorMessage(static_cast<unsigned char>(-ret));
    return false;
  }
  return true;
}

bool AudioDecoderACC::OpenFromPacket(const uint8_t* encoded, size_t encoded_len,
                                     int sample_rate_hz) {
  // FAAD2 must never decode on a handle whose initialisation failed (it
  // crashes inside the library): close it, so the next packet tries again.
  if (InitDecoderByEncodedData(encoded, encoded_len, sample_rate_hz)) return true;
  CloseDecoder();
  return false;
}

// FAAD2 writes at most 1024 samples per channel, twice that with SBR, and up
// to 8 channels.
constexpr size_t kFaadOutputSamples = 2 * kAacSamplesPerFrame * 8;

void* AudioDecoderACC::DecodeFrame(const uint8_t* encoded, size_t encoded_len,
                                   NeAACDecFrameInfo* info) {
  std::vector<unsigned char> input(encoded, encoded + encoded_len);  // FAAD2 wants it writable
  *info = NeAACDecFrameInfo{};
  void* out = faad_output_.data();
  return NeAACDecDecode2(static_cast<NeAACDecHandle>(faad_handle_), info, input.data(),
                         static_cast<unsigned long>(input.size()), &out,
                         static_cast<unsigned long>(faad_output_.size() * sizeof(int16_t)));
}

int AudioDecoderACC::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                    size_t max_decoded_bytes, int16_t* decoded,
                                    SpeechType* speech_type) {
  *speech_type = kSpeech;
  if (!faad_handle_ && !OpenFromPacket(encoded, encoded_len, sample_rate_hz)) return -1;
  if (faad_output_.empty()) faad_output_.resize(kFaadOutputSamples);
  NeAACDecFrameInfo info;
  void* pcm = DecodeFrame(encoded, encoded_len, &info);
  if (info.error != 0) {
    AAC_LOG(LS_INFO) << "faacDecDecode, error = " << static_cast<int>(info.error) << " "
                     << NeAACDecGetErrorMessage(info.error);
    CloseDecoder();
    if (!OpenFromPacket(encoded, encoded_len, sample_rate_hz)) {
      AAC_LOG(LS_WARNING) << "faacDecInit failed again,, error = " << static_cast<int>(info.error);
      return -1;
    }
    pcm = DecodeFrame(encoded, encoded_len, &info);
    if (info.error != 0) {
      AAC_LOG(LS_WARNING) << "faacDecDecode failed again, error = " << static_cast<int>(info.error)
                          << " " << NeAACDecGetErrorMessage(info.error);
      return -1;
    }
  }
  if (!pcm || info.samples == 0 || info.channels == 0) {
    AAC_LOG(LS_INFO) << "faacDecDecode failed, frameInfo.samples = " << info.samples
                     << " pcm_data = " << pcm;
    return -1;
  }
  return ToDecoderChannels(info, decoded, max_decoded_bytes / sizeof(int16_t));
}

int AudioDecoderACC::ToDecoderChannels(const NeAACDecFrameInfo& info, int16_t* decoded,
                                       size_t capacity_samples) const {
  // FAAD2 may give another channel count than this decoder's, e.g. mono
  // streams come out as two equal channels: mix down or duplicate.
  const size_t in_channels = info.channels;
  const size_t frames = info.samples / in_channels;
  if (frames * channels > capacity_samples) return -1;
  const int16_t* in = faad_output_.data();
  for (size_t i = 0; i < frames; ++i) {
    const int16_t* frame = in + i * in_channels;
    if (channels == 1 && in_channels >= 2) {
      decoded[i] = static_cast<int16_t>((frame[0] + frame[1]) >> 1);
    } else {
      for (size_t c = 0; c < channels; ++c) {
        decoded[i * channels + c] = frame[c < in_channels ? c : in_channels - 1];
      }
    }
  }
  return static_cast<int>(frames * channels);
}

}  // namespace webrtc
