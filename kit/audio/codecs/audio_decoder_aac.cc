/*
 * Decodes AAC packets to interleaved 16-bit PCM with FFmpeg, opening the codec from packet data
 * rather than in advance. DecodeInternal calls OpenFromPacket while context_ is null, then
 * DecodeFrame to fill frame_, then ToDecoderChannels to bring that frame to stream_rate_ and the
 * decoder's channel count. A decoding error closes the codec and tries the same packet once more
 * on a new one.
 */
#include "modules/audio_coding/codecs/aac/audio_decoder_aac.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "rtc_base/logging.h"

// Lines start with the emitting object's address, like the library's other codec lines.
#define AAC_LOG(sev) RTC_LOG(sev) << static_cast<const void*>(this) << ": "
#define AAC_LOG_F(sev) AAC_LOG(sev) << __func__ << ": "

namespace webrtc {
namespace {

constexpr int kAacSamplesPerFrame = 1024;
constexpr int kObjectTypeLc = 2;

// The sampling frequencies of an AAC stream, by their index in its headers.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

int RateIndex(int rate) {
  for (int i = 0; i < static_cast<int>(std::size(kSampleRates)); ++i) {
    if (kSampleRates[i] == rate) return i;
  }
  return -1;
}

// Seven bytes is the shortest ADTS header, so the later reads of bytes 2 and 3 stay in bounds. The
// mask 0xF6 tests the last sync bits and the layer bits but ignores the MPEG version and CRC bits,
// so both 0xF1 and 0xF9 match.
bool IsAdts(const uint8_t* data, size_t len) {
  return len >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof(text));
  return text;
}

// What the decoder is opened with: the stream's rate and channels, and for
// raw access units the AudioSpecificConfig (AAC-LC) they lack.
struct StreamConfig {
  int rate = 0;
  int channels = 0;
  std::vector<uint8_t> specific_config;
};

// An ADTS header takes precedence over the hints and needs no specific_config, because FFmpeg
// reads the header itself. A rate left at 0 tells InitDecoderByEncodedData that the settings are
// unusable.
StreamConfig ConfigFromPacket(const uint8_t* data, size_t len, int rate_hint, int channel_hint) {
  StreamConfig config;
  config.channels = channel_hint;
  if (IsAdts(data, len)) {
    // A byte 2 of 0x50 gives (0x50 >> 2) & 0x0F = 4, which is 44100 Hz.
    const int index = (data[2] >> 2) & 0x0F;
    // The three-bit channel field straddles two bytes: with the low bit of byte 2 clear and byte 3
    // at 0x80, the result is 2, stereo. Zero means the header names no layout, so the hint stays.
    const int channel_config = ((data[2] & 0x01) << 2) | (data[3] >> 6);
    if (channel_config != 0) config.channels = channel_config;
    // The four-bit index can reach 15 but the table ends at 12, so higher values become rate 0
    // instead of reading past it.
    config.rate = index < static_cast<int>(std::size(kSampleRates)) ? kSampleRates[index] : 0;
    return config;
  }
  const int index = RateIndex(rate_hint);
  if (index < 0 || channel_hint < 1 || channel_hint > 7) return config;
  config.rate = rate_hint;
  // Packs five bits of object type, four of rate index and four of channels, so the index is split
  // across the bytes. For 48000 Hz stereo the index is 3, giving 0x11 and 0x90.
  config.specific_config = {static_cast<uint8_t>((kObjectTypeLc << 3) | (index >> 1)),
                            static_cast<uint8_t>(((index & 1) << 7) | (channel_hint << 3))};
  return config;
}

}  // namespace

// FFmpeg's free functions take the pointer's address and null it, so the deleters pass their own
// parameter. Freeing the context also frees its extradata.
void AudioDecoderACC::ContextDeleter::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void AudioDecoderACC::FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void AudioDecoderACC::PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void AudioDecoderACC::SwrDeleter::operator()(SwrContext* swr) const { swr_free(&swr); }

AudioDecoderACC::AudioDecoderACC(size_t channels) : channels(channels) {}

AudioDecoderACC::~AudioDecoderACC() = default;

// The resampler goes too, since it converts to the old stream_rate_, which the next open may
// change. frame_ and packet_ are kept for reuse.
void AudioDecoderACC::CloseDecoder() {
  context_.reset();
  swr_.reset();
}

// Counts samples per channel at the core rate, without parsing the packet. An SBR frame of 2048
// samples at twice that rate comes to the same duration.
int AudioDecoderACC::PacketDuration(const uint8_t* encoded, size_t encoded_len) const {
  return encoded_len > 0 ? kAacSamplesPerFrame : -1;
}

// A failure can leave a partly built context_ behind; OpenFromPacket clears it, so open through
// that method.
bool AudioDecoderACC::InitDecoderByEncodedData(const uint8_t* encoded, size_t encoded_len,
                                               int sample_rate_hz) {
  const StreamConfig config =
      ConfigFromPacket(encoded, encoded_len, sample_rate_hz, static_cast<int>(channels));
  AAC_LOG_F(LS_INFO) << "faacDecInit faaDecodedSamplerate = " << config.rate
                     << ", faaDecodedChannels = " << config.channels;
  if (config.rate <= 0) {
    AAC_LOG(LS_INFO) << "faacDecInit, error = no valid sampling frequency";
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  context_.reset(avcodec_alloc_context3(codec));
  if (!frame_) frame_.reset(av_frame_alloc());
  if (!packet_) packet_.reset(av_packet_alloc());
  if (!context_ || !frame_ || !packet_) return false;
  context_->sample_rate = config.rate;
  av_channel_layout_default(&context_->ch_layout, config.channels);
  if (!config.specific_config.empty()) {
    const size_t size = config.specific_config.size();
    // FFmpeg's bit readers may run past the end of extradata, hence the zeroed padding, which
    // extradata_size leaves out. The context frees this buffer, so it must come from FFmpeg's
    // allocator.
    context_->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) return false;
    std::memcpy(context_->extradata, config.specific_config.data(), size);
    context_->extradata_size = static_cast<int>(size);
  }
  const int ret = avcodec_open2(context_.get(), codec, nullptr);
  if (ret < 0) {
    AAC_LOG(LS_INFO) << "faacDecInit, error = " << ErrorText(ret);
    return false;
  }
  stream_rate_ = config.rate;
  return true;
}

bool AudioDecoderACC::OpenFromPacket(const uint8_t* encoded, size_t encoded_len,
                                     int sample_rate_hz) {
  // A decoder whose set-up failed is never used: close it, so the next packet
  // tries again.
  if (InitDecoderByEncodedData(encoded, encoded_len, sample_rate_hz)) return true;
  CloseDecoder();
  return false;
}

// Returns a negative FFmpeg error, or 0 when the packet was accepted, even if no frame came out
// yet.
int AudioDecoderACC::DecodeFrame(const uint8_t* encoded, size_t encoded_len) {
  // Not reference counted: FFmpeg copies the packet into a padded buffer.
  packet_->data = const_cast<uint8_t*>(encoded);
  packet_->size = static_cast<int>(encoded_len);
  int ret = avcodec_send_packet(context_.get(), packet_.get());
  // The bytes belong to the caller, so the reused packet must not keep pointing at them after this
  // call.
  packet_->data = nullptr;
  packet_->size = 0;
  if (ret < 0) return ret;
  av_frame_unref(frame_.get());
  ret = avcodec_receive_frame(context_.get(), frame_.get());
  // EAGAIN is not treated as an error, which would make DecodeInternal reopen the codec. The frame
  // is then empty, so ToDecoderChannels returns 0 and DecodeInternal reports -1 with the codec
  // still open.
  return ret == AVERROR(EAGAIN) ? 0 : ret;
}

int AudioDecoderACC::DecodeInternal(const uint8_t* encoded, size_t encoded_len, int sample_rate_hz,
                                    size_t max_decoded_bytes, int16_t* decoded,
                                    SpeechType* speech_type) {
  *speech_type = kSpeech;
  if (!context_ && !OpenFromPacket(encoded, encoded_len, sample_rate_hz)) return -1;
  int error = DecodeFrame(encoded, encoded_len);
  if (error < 0) {
    AAC_LOG(LS_INFO) << "faacDecDecode, error = " << error << " " << ErrorText(error);
    CloseDecoder();
    // Reopening reads the settings from this packet again, so a stream whose ADTS rate or channels
    // changed can continue. If it fails, context_ stays null and the next packet starts over.
    if (!OpenFromPacket(encoded, encoded_len, sample_rate_hz)) {
      AAC_LOG(LS_WARNING) << "faacDecInit failed again,, error = " << error;
      return -1;
    }
    error = DecodeFrame(encoded, encoded_len);
    if (error < 0) {
      AAC_LOG(LS_WARNING) << "faacDecDecode failed again, error = " << error << " "
                          << ErrorText(error);
      return -1;
    }
  }
  const int samples = ToDecoderChannels(decoded, max_decoded_bytes / sizeof(int16_t));
  if (samples <= 0) {
    AAC_LOG(LS_INFO) << "faacDecDecode failed, frameInfo.samples = " << frame_->nb_samples
                     << " pcm_data = " << static_cast<const void*>(frame_->extended_data);
    return -1;
  }
  return samples;
}

// Returns the sample total over all channels, so 1024 stereo frames give 2048; zero or a negative
// value means no output.
int AudioDecoderACC::ToDecoderChannels(int16_t* decoded, size_t capacity_samples) {
  const int in_channels = frame_->ch_layout.nb_channels;
  if (frame_->nb_samples <= 0 || in_channels <= 0) return 0;
  // FFmpeg decodes SBR (HE-AAC) at twice the core rate; the stream's callers
  // expect the core rate, so that output is resampled back to it.
  if (!swr_ || swr_in_rate_ != frame_->sample_rate || swr_channels_ != in_channels) {
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &frame_->ch_layout, AV_SAMPLE_FMT_S16, stream_rate_,
                            &frame_->ch_layout, static_cast<AVSampleFormat>(frame_->format),
                            frame_->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      swr_free(&swr);
      return -1;
    }
    swr_.reset(swr);
    swr_in_rate_ = frame_->sample_rate;
    swr_channels_ = in_channels;
  }
  // This is an upper bound that includes samples held inside the resampler; swr_convert may return
  // fewer.
  const int room = swr_get_out_samples(swr_.get(), frame_->nb_samples);
  if (room <= 0) return 0;
  // Writing straight into the caller's buffer requires room for the upper bound. Otherwise
  // converted_ takes the output, and the actual count is checked against the capacity before
  // copying.
  const bool direct = static_cast<size_t>(in_channels) == channels &&
                      static_cast<size_t>(room) * channels <= capacity_samples;
  if (!direct) converted_.resize(static_cast<size_t>(room) * in_channels);
  uint8_t* out = reinterpret_cast<uint8_t*>(direct ? decoded : converted_.data());
  const int frames =
      swr_convert(swr_.get(), &out, room, const_cast<const uint8_t**>(frame_->extended_data),
                  frame_->nb_samples);
  if (frames <= 0) return frames;
  if (direct) return frames * static_cast<int>(channels);
  // Another channel count than this decoder's: mix stereo down to mono, or
  // repeat the last channel.
  if (static_cast<size_t>(frames) * channels > capacity_samples) return -1;
  const int16_t* in = converted_.data();
  for (int i = 0; i < frames; ++i) {
    const int16_t* frame = in + static_cast<size_t>(i) * in_channels;
    if (channels == 1 && in_channels >= 2) {
      // The sum is computed as int, so 30000 + 30000 does not overflow and halves to 30000.
      // Channels after the first two are left out of the mix.
      decoded[i] = static_cast<int16_t>((frame[0] + frame[1]) >> 1);
    } else {
      for (size_t c = 0; c < channels; ++c) {
        // For mono input into a stereo decoder, c = 1 is past the end and picks frame[0] again.
        decoded[i * channels + c] =
            frame[c < static_cast<size_t>(in_channels) ? c : in_channels - 1];
      }
    }
  }
  return frames * static_cast<int>(channels);
}

}  // namespace webrtc
