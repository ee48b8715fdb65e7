/*
 * Wraps a libavcodec decoder in a send and receive pair that answers with true or false instead of
 * FFmpeg codes. The constructor keeps its own copy of the stream parameters, and both the first
 * opening and a reopening after repeated errors pass that copy to open_codec_context(). If no
 * decoder could be opened the object still exists: send() and receive() return false and flush()
 * does nothing.
 */
#include "av_decoder.h"

#include <algorithm>

#include "rtc_base/logging.h"
#include "system_wrappers/cpu_info.h"
#include "util/ffmpeg.h"
#include "util/log_rate_limit.h"

namespace {

// Frame and slice threads of one decoder; more buys little at the sizes a
// conference uses and costs latency and memory. Under ThreadSanitizer one:
// libavutil's reference counts use atomics that TSan cannot see, so frames
// handed between libavcodec's threads would be reported as races.
int DecoderThreads() {
#if defined(__SANITIZE_THREAD__)
  return 1;
#endif
  // A machine with 16 cores gets 4 threads.
  return std::clamp(webrtc::CpuInfo::DetectNumberOfCores(), 1, 4);
}

}  // namespace

ffmpeg::CodecContextPtr open_codec_context(const AVCodecParameters* par, bool low_delay) {
  if (par == nullptr) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) {
    RTC_LOG(LS_ERROR) << __func__ << ": Unsupported video codec " << par->codec_id;
    return nullptr;
  }
  ffmpeg::CodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) {
    RTC_LOG(LS_ERROR) << __func__ << ": Couldn't allocate video codec context";
    return nullptr;
  }
  int rc = avcodec_parameters_to_context(ctx.get(), par);
  if (rc < 0) {
    ffmpeg::LogError(rc);
    return nullptr;
  }
  // Thread settings must be in place before avcodec_open2, which sets up the threads. Frame
  // threading delays output by about a picture per extra thread, so low delay keeps to slices
  // within one picture.
  ctx->thread_count = DecoderThreads();
  if (low_delay) ctx->thread_type = FF_THREAD_SLICE;
  rc = avcodec_open2(ctx.get(), codec, nullptr);
  if (rc < 0) {
    ffmpeg::LogError(rc);
    return nullptr;
  }
  return ctx;
}

AVDecoder::AVDecoder(const AVCodecParameters* par, bool low_delay)
    : codec_params_(avcodec_parameters_alloc()), low_delay_(low_delay) {
  if (!codec_params_ || par == nullptr) return;
  if (avcodec_parameters_copy(codec_params_.get(), par) < 0) return;
  if (codec_params_->codec_type == AVMEDIA_TYPE_VIDEO) {
    ffmpeg::check_valid_resolution_w(codec_params_->width);
    ffmpeg::check_valid_resolution_h(codec_params_->height);
    ffmpeg::check_valid_format_v(codec_params_->format);
  }
  codec_context_ = open_codec_context(codec_params_.get(), low_delay_);
}

void AVDecoder::LogLimited(int code) {
  RTC_LOG_RATE_LIMITED_BY(LS_ERROR, error_limit_) << ffmpeg::error_string(code);
}

bool AVDecoder::send(const AVPacket* pkt) {
  if (!codec_context_) return false;
  const int rc = avcodec_send_packet(codec_context_.get(), pkt);
  // EAGAIN means the packet was not taken: the caller has to receive() frames first, then send the
  // same packet again. full_ tells this case from a real error, since both return false.
  full_ = rc == AVERROR(EAGAIN);
  if (rc == 0) return true;
  if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) LogLimited(rc);
  return false;
}

bool AVDecoder::receive(AVFrame* frame) {
  if (!codec_context_) return false;
  const int rc = avcodec_receive_frame(codec_context_.get(), frame);
  if (rc == 0) return true;
  // Needing more input and reaching the end are normal states, so they are neither logged nor
  // counted towards the reset below.
  if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return false;
  LogLimited(rc);
  if (err_cont_.reach_max()) {
    ffmpeg::LogError(std::string("AVDecoder::receive err reach max, reset Decoder!"));
    // The old context goes, along with its reference pictures and queued frames. If reopening
    // fails the pointer is null and later calls return false.
    codec_context_ = open_codec_context(codec_params_.get(), low_delay_);
  }
  return false;
}

void AVDecoder::flush() {
  // Needed after a jump in the stream, and also to make the decoder accept packets again once it
  // has been drained.
  if (codec_context_) avcodec_flush_buffers(codec_context_.get());
}

std::string AVDecoder::name() const {
  return codec_context_ && codec_context_->codec ? codec_context_->codec->name : "";
}

int AVDecoder::width() const { return codec_context_ ? codec_context_->width : 0; }
int AVDecoder::height() const { return codec_context_ ? codec_context_->height : 0; }

AVPixelFormat AVDecoder::pixel_format() const {
  return codec_context_ ? codec_context_->pix_fmt : AV_PIX_FMT_NONE;
}

int AVDecoder::sample_rate() const { return codec_params_ ? codec_params_->sample_rate : 0; }

AVSampleFormat AVDecoder::sample_format() const {
  return codec_context_ ? codec_context_->sample_fmt : AV_SAMPLE_FMT_NONE;
}

const AVChannelLayout& AVDecoder::channel_layout() {
  static const AVChannelLayout kNoLayout{};
  if (!codec_params_) return kNoLayout;
  AVChannelLayout& layout = codec_params_->ch_layout;
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC && layout.nb_channels >= 1) {
    // Saved first because the uninit clears the count. The default is written into the stored
    // parameters, so a later reopening uses it too.
    const int channels = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    av_channel_layout_default(&layout, channels);
  }
  return layout;
}

bool AVDecoder::has_b_frames(const AVCodecParameters* par) {
  // Opens a temporary decoder and reads the reorder depth without decoding a packet. False can
  // also mean that it did not open.
  ffmpeg::CodecContextPtr ctx = open_codec_context(par);
  return ctx && ctx->has_b_frames != 0;
}
