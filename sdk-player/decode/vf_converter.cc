/*
 * Converts frames to one fixed output pixel format without changing their size. The constructor
 * and reset build a libswscale context for the remembered size and input format, and operator()
 * calls reset again when a frame differs from them. A frame already in the output format is passed
 * on by reference and needs no context; any other is scaled into a newly allocated buffer. The
 * remembered values and the context change during a call without a lock, so calls on one object
 * must not overlap.
 */
#include "vf_converter.h"

#include <sstream>

#include "rtc_base/logging.h"
#include "util/ffmpeg.h"
#include "util/i420_layout.h"

extern "C" {
#include <libavutil/imgutils.h>
}

VFormatConverter::VFormatConverter(size_t width, size_t height, AVPixelFormat input,
                                   AVPixelFormat output)
    : width_(width), height_(height), input_pixel_format_(input), output_pixel_format_(output) {
  reset();
}

void VFormatConverter::reset() {
  // Dropped first, so that no context for an earlier size or format remains if the function
  // returns early or creation fails.
  conversion_context_.reset();
  if (input_pixel_format_ == output_pixel_format_) return;
  const int w = static_cast<int>(width_);
  const int h = static_cast<int>(height_);
  conversion_context_.reset(sws_getContext(w, h, input_pixel_format_, w, h, output_pixel_format_,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr));
  std::ostringstream os;
  os << "VFormatConverter::reset fmt out:" << output_pixel_format_ << " in:" << input_pixel_format_
     << " wh:" << width_ << "x" << height_;
  // A failure is only logged here; operator() then returns EINVAL for each frame that needs
  // converting, until a changed size or format causes a new attempt.
  if (conversion_context_) {
    ffmpeg::LogInfos(os.str() + " success.");
  } else {
    ffmpeg::LogError(os.str() + " sws_getContext failed!");
  }
}

int VFormatConverter::operator()(AVFrame* src, AVFrame* dst) {
  if (src == nullptr || dst == nullptr || src->width <= 0 || src->height <= 0 ||
      src->format == AV_PIX_FMT_NONE) {
    std::ostringstream os;
    os << "VFormatConverter::() invalid params. fmt:" << (src ? src->format : -1)
       << " wh:" << (src ? src->width : 0) << "x" << (src ? src->height : 0);
    ffmpeg::LogError(os.str());
    return -1;
  }
  if (static_cast<size_t>(src->width) != width_ || static_cast<size_t>(src->height) != height_ ||
      src->format != input_pixel_format_) {
    width_ = static_cast<size_t>(src->width);
    height_ = static_cast<size_t>(src->height);
    input_pixel_format_ = static_cast<AVPixelFormat>(src->format);
    reset();
  }
  const int picture_bytes =
      static_cast<int>(i420Size(static_cast<int>(width_), static_cast<int>(height_)));
  if (input_pixel_format_ == output_pixel_format_) {
    // av_frame_ref expects a blank destination and would leak the buffers of a used one.
    av_frame_unref(dst);
    if (av_frame_ref(dst, src) < 0) return 0;
    return picture_bytes;
  }
  if (!conversion_context_) return AVERROR(EINVAL);
  const int w = static_cast<int>(width_);
  const int h = static_cast<int>(height_);
  dst->width = w;
  dst->height = h;
  dst->format = output_pixel_format_;
  // Nothing else carries the timestamps over on this path, whereas av_frame_ref copies them along
  // with the other properties.
  dst->pts = src->pts;
  dst->pkt_dts = src->pkt_dts;
  // Alignment 1 means lines without padding: 64x48 in YUV420P takes lines of 64, 32 and 32 bytes,
  // 4608 in all.
  int rc = av_image_get_buffer_size(output_pixel_format_, w, h, 1);
  AVBufferRef* buf = rc > 0 ? av_buffer_alloc(static_cast<size_t>(rc)) : nullptr;
  if (buf != nullptr) {
    // Releases a buffer dst may still hold before its pointer is overwritten.
    av_buffer_unref(&dst->buf[0]);
    dst->buf[0] = buf;  // dst owns the picture and frees it with itself
    rc = av_image_fill_arrays(dst->data, dst->linesize, buf->data, output_pixel_format_, w, h, 1);
  } else if (rc >= 0) {
    rc = AVERROR(ENOMEM);
  }
  if (rc < 0) {
    RTC_LOG(LS_ERROR) << this
                      << ": operator(): VFormatConverter::() av_image_fill_arrays failed. err:"
                      << ffmpeg::error_string(rc);
    return rc;
  }
  // Passes the whole picture as one slice. The result is a row count, so only its sign is used and
  // the byte count is returned instead.
  rc = sws_scale(conversion_context_.get(), src->data, src->linesize, 0, h, dst->data,
                 dst->linesize);
  if (rc < 0) {
    RTC_LOG(LS_ERROR) << this << ": operator(): VFormatConverter::() sws_scale failed. err:"
                      << ffmpeg::error_string(rc);
    return rc;
  }
  return picture_bytes;
}
