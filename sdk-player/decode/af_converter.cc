/*
 * Runs audio frames through libswresample and rebuilds the resampler when the incoming format,
 * rate or layout differs from the stored source. operator() makes that comparison, calls reset()
 * on a difference, then either hands the frame on by reference or goes through convert(). A null
 * conversion_context_ is what selects the first path. At the end of a stream, drain() uses the
 * same convert() without input to fetch the tail.
 */
#include "af_converter.h"

#include <sstream>

#include "rtc_base/logging.h"
#include "util/ffmpeg.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// FFmpeg's default layout for channels, or mono when it has none.
void DefaultLayout(AVChannelLayout* layout, int channels) {
  // channels comes by value, so a caller may pass the count held in the very layout that is
  // cleared here.
  av_channel_layout_uninit(layout);
  av_channel_layout_default(layout, channels);
  if (layout->order != AV_CHANNEL_ORDER_NATIVE) {
    av_channel_layout_uninit(layout);
    *layout = AV_CHANNEL_LAYOUT_MONO;
  }
}

std::string LayoutName(const AVChannelLayout& layout) {
  char buf[64] = {0};
  if (av_channel_layout_describe(&layout, buf, sizeof(buf)) < 0) return "?";
  return buf;
}

}  // namespace

AFormatConverter::AFormatConverter(int sample_rate, int channels, AVSampleFormat src_format,
                                   int src_sample_rate, const AVChannelLayout& src_channel_layout)
    : sample_rate_(sample_rate),
      channels_(channels),
      src_format_(src_format),
      src_sample_rate_(src_sample_rate) {
  DefaultLayout(&channel_layout_, channels_);
  if (src_channel_layout.nb_channels == 0) {
    DefaultLayout(&src_channel_layout_, channels_);
  } else {
    av_channel_layout_copy(&src_channel_layout_, &src_channel_layout);
  }
  reset();
}

AFormatConverter::~AFormatConverter() {
  av_channel_layout_uninit(&channel_layout_);
  av_channel_layout_uninit(&src_channel_layout_);
}

void AFormatConverter::reset() {
  // Dropped before the comparison, so that the early return leaves null, which operator() takes as
  // no conversion needed.
  conversion_context_.reset();
  if (src_format_ == format_ && src_sample_rate_ == sample_rate_ &&
      av_channel_layout_compare(&src_channel_layout_, &channel_layout_) == 0) {
    return;
  }
  conversion_context_.reset(swr_alloc());
  if (!conversion_context_) {
    RTC_LOG(LS_ERROR) << this << ": reset: AFormatConverter::reset swr_alloc failed";
    return;
  }
  SwrContext* swr = conversion_context_.get();
  av_opt_set_chlayout(swr, "in_chlayout", &src_channel_layout_, 0);
  av_opt_set_chlayout(swr, "out_chlayout", &channel_layout_, 0);
  av_opt_set_int(swr, "in_sample_rate", src_sample_rate_, 0);
  av_opt_set_int(swr, "out_sample_rate", sample_rate_, 0);
  av_opt_set_sample_fmt(swr, "in_sample_fmt", src_format_, 0);
  av_opt_set_sample_fmt(swr, "out_sample_fmt", format_, 0);
  const int rc = swr_init(swr);
  if (rc < 0) {
    // The context stays: later conversions fail with FFmpeg's error.
    RTC_LOG(LS_ERROR) << this << ": reset: AFormatConverter::reset swr_init failed:"
                      << ffmpeg::error_string(rc);
    return;
  }
  std::ostringstream os;
  os << "AFormatConverter::reset fmt out:" << format_ << " in:" << src_format_
     << " samplerate out:" << sample_rate_ << " in:" << src_sample_rate_
     << " channel out:" << LayoutName(channel_layout_) << " in:" << LayoutName(src_channel_layout_)
     << " success.";
  ffmpeg::LogInfos(os.str());
}

int AFormatConverter::operator()(AVFrame* src, AVFrame* dst) {
  if (src == nullptr || dst == nullptr) return 0;
  // The source rate becomes the divisor of the size calculation in convert(), so 0 must not get
  // that far.
  if (src->ch_layout.nb_channels <= 0 || src->sample_rate <= 0) return AVERROR(EINVAL);
  // An unspecified layout does not compare equal to a native one with the same channel count, so
  // the frame gets the default layout before the comparison. This writes to the caller's frame.
  if (src->ch_layout.nb_channels > 0 && src->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    DefaultLayout(&src->ch_layout, src->ch_layout.nb_channels);
  }
  const bool same_source = src->format == src_format_ && src->sample_rate == src_sample_rate_ &&
                           av_channel_layout_compare(&src->ch_layout, &src_channel_layout_) == 0;
  // The new source is stored before reset(), which reads these fields. Samples still inside the
  // old resampler are dropped with it.
  if (!same_source) {
    src_format_ = static_cast<AVSampleFormat>(src->format);
    src_sample_rate_ = src->sample_rate;
    av_channel_layout_uninit(&src_channel_layout_);
    av_channel_layout_copy(&src_channel_layout_, &src->ch_layout);
    reset();
  }
  if (!conversion_context_) {
    // dst takes a new reference to the data of src; no samples are copied. With two channels, 1024
    // samples count as 1024 * 2 * 2 = 4096 bytes.
    av_frame_unref(dst);
    if (av_frame_ref(dst, src) < 0) return 0;
    return dst->nb_samples * channels_ * 2;
  }
  return convert(src, dst, src->pts, src->pkt_dts);
}

int AFormatConverter::drain(AVFrame* dst, int64_t pts) {
  if (!conversion_context_ || dst == nullptr) return 0;
  // Checked here as well as in convert(), because the delay is asked for first. A failed set-up
  // gives 0 here, not an error.
  if (!swr_is_initialized(conversion_context_.get())) return 0;
  if (swr_get_delay(conversion_context_.get(), sample_rate_) <= 0) return 0;
  return convert(nullptr, dst, pts, pts);
}

int AFormatConverter::convert(const AVFrame* src, AVFrame* dst, int64_t pts, int64_t pkt_dts) {
  SwrContext* swr = conversion_context_.get();
  // A resampler whose set-up failed must not be asked anything (it would
  // divide by its rate of 0): the conversion fails as swr_convert would.
  if (!swr_is_initialized(swr)) return AVERROR(EINVAL);
  const int in_samples = src ? src->nb_samples : 0;
  dst->pts = pts;
  dst->pkt_dts = pkt_dts;
  dst->sample_rate = sample_rate_;
  dst->format = format_;
  av_channel_layout_uninit(&dst->ch_layout);
  av_channel_layout_copy(&dst->ch_layout, &channel_layout_);
  // Upper bound for the output: samples held back plus the new ones, both counted at the source
  // rate, scaled to the target rate and rounded up. From 48000 to 16000 Hz with 16 held and 1024
  // new, 1040 / 3 gives 347.
  dst->nb_samples =
      static_cast<int>(av_rescale_rnd(swr_get_delay(swr, src_sample_rate_) + in_samples,
                                      sample_rate_, src_sample_rate_, AV_ROUND_UP));
  // av_frame_get_buffer refuses an audio frame without samples.
  if (dst->nb_samples <= 0) return 0;
  int rc = av_frame_get_buffer(dst, 0);
  if (rc < 0) {
    RTC_LOG(LS_ERROR) << this
                      << ": operator(): AFormatConverter::() av_frame_get_buffer failed. err:"
                      << ffmpeg::error_string(rc);
    return rc;
  }
  // Null input with a count of 0 makes swr_convert flush what it holds, which is what drain()
  // relies on.
  rc = swr_convert(swr, dst->data, dst->nb_samples,
                   src ? const_cast<const uint8_t**>(src->extended_data) : nullptr, in_samples);
  if (rc < 0) {
    RTC_LOG(LS_ERROR) << this << ": operator(): AFormatConverter::() swr_convert failed. err:"
                      << ffmpeg::error_string(rc);
    return rc;
  }
  // The buffer was sized for the upper bound; the frame must report what was really written.
  dst->nb_samples = rc;
  return rc * channels_ * 2;
}
