#include "libvpx_decoder.h"

#include <vpx/vp8dx.h>

#include <algorithm>

#include "modules/video_coding/codecs/vp8.h"
#include "modules/video_coding/codecs/vp9.h"
#include "rtc_base/logging.h"

namespace webrtc {

LibvpxDecoder::LibvpxDecoder(VideoCodecType type) : type_(type) {}

LibvpxDecoder::~LibvpxDecoder() { Release(); }

const char* LibvpxDecoder::ImplementationName() const {
  return type_ == kVideoCodecVP8 ? "libvpx-vp8" : "libvpx-vp9";
}

int32_t LibvpxDecoder::InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) {
  Release();
  vpx_codec_dec_cfg_t config{};
  config.threads = std::max(1, std::min<int32_t>(number_of_cores, 8));
  vpx_codec_iface_t* iface = type_ == kVideoCodecVP8 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
  if (vpx_codec_dec_init(&codec_, iface, &config, 0) != VPX_CODEC_OK) {
    RTC_LOG(LS_ERROR) << this << ": " << ImplementationName() << " init failed";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  initialized_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxDecoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxDecoder::Release() {
  if (initialized_) {
    vpx_codec_destroy(&codec_);
    initialized_ = false;
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxDecoder::Decode(const EncodedImage& input, bool, const RTPFragmentationHeader*,
                              const CodecSpecificInfo*, int64_t) {
  if (!initialized_ || !callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  // libvpx decodes without delay: a drain (an empty image) has nothing to give.
  if (!input._buffer && input._length == 0) return WEBRTC_VIDEO_CODEC_OK;
  if (!input._buffer || input._length == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  if (vpx_codec_decode(&codec_, input._buffer, static_cast<unsigned int>(input._length), nullptr,
                       0) != VPX_CODEC_OK) {
    RTC_LOG_V(rtc::logicLogLevel()) << this << ": " << ImplementationName()
                                    << " decode failed: " << vpx_codec_error_detail(&codec_);
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  vpx_codec_iter_t iter = nullptr;
  while (vpx_image_t* img = vpx_codec_get_frame(&codec_, &iter)) {
    if (img->fmt != VPX_IMG_FMT_I420) continue;  // high bit depth or 4:4:4 streams
    rtc::scoped_refptr<I420Buffer> buffer =
        I420Buffer::Copy(img->d_w, img->d_h, img->planes[VPX_PLANE_Y], img->stride[VPX_PLANE_Y],
                         img->planes[VPX_PLANE_U], img->stride[VPX_PLANE_U],
                         img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_V]);
    VideoFrame frame(buffer, input._timeStamp, 0, input.rotation_);
    callback_->Decoded(frame);
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

std::unique_ptr<VideoDecoder> VP8Decoder::Create() {
  return std::make_unique<LibvpxDecoder>(kVideoCodecVP8);
}

std::unique_ptr<VideoDecoder> VP9Decoder::Create() {
  return std::make_unique<LibvpxDecoder>(kVideoCodecVP9);
}

}  // namespace webrtc
