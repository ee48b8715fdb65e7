// Any decoded picture to I420 of the same size (libswscale).
#ifndef CLIPDECK_SDK_PLAYER_VF_CONVERTER_H_
#define CLIPDECK_SDK_PLAYER_VF_CONVERTER_H_

#include <cstddef>

#include "util/err_cont.h"
#include "util/ffmpeg_ptr.h"

class VFormatConverter {
 public:
  VFormatConverter(size_t width, size_t height, AVPixelFormat input, AVPixelFormat output);
  VFormatConverter(const VFormatConverter&) = delete;
  VFormatConverter& operator=(const VFormatConverter&) = delete;

  // Converts src into dst (a blank frame), following a source whose size or
  // format changes. Returns width * height * 3 / 2, or a negative code.
  // dst holds a tightly packed picture of its own, or shares src's buffers
  // when src is already in the output format.
  int operator()(AVFrame* src, AVFrame* dst);
  void reset();

 private:
  size_t width_;
  size_t height_;
  AVPixelFormat input_pixel_format_;
  AVPixelFormat output_pixel_format_;
  ffmpeg::SwsPtr conversion_context_;  // null when the formats are equal
  ErrCont err_cont_;
};

#endif  // CLIPDECK_SDK_PLAYER_VF_CONVERTER_H_
