#include "libvpx_decoder.h"

#include <vpx/vp8dx.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "modules/video_coding/codecs/vp8.h"
#include "modules/video_coding/codecs/vp9.h"
#include "rtc_base/logging.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"
#include "system_wrappers/cpu_info.h"

namespace webrtc {

// The buffers libvpx decodes into, shared with the pictures handed out, so
// that a picture leaves without a copy. A buffer is reused once libvpx has
// released it and no picture holds it any more.
class LibvpxFrameBufferPool {
 public:
  static int Get(void* pool, size_t min_size, vpx_codec_frame_buffer_t* fb) {
    return static_cast<LibvpxFrameBufferPool*>(pool)->Get(min_size, fb);
  }
  static int Release(void* pool, vpx_codec_frame_buffer_t* fb) {
    static_cast<LibvpxFrameBufferPool*>(pool)->Release(fb);
    return 0;
  }
  // The buffer a decoded image lies in, for a picture to hold.
  std::shared_ptr<const void> Hold(void* fb_priv) {
    rtc::MutexLock lock(&mutex_);
    for (const auto& buffer : buffers_) {
      if (buffer.get() == fb_priv) return buffer;
    }
    return nullptr;
  }

 private:
  struct Buffer {
    std::vector<uint8_t> data;
    bool held_by_decoder = false;  // read and written under the pool's mutex_
  };

  int Get(size_t min_size, vpx_codec_frame_buffer_t* fb) {
    rtc::MutexLock lock(&mutex_);
    Buffer* chosen = nullptr;
    for (const auto& buffer : buffers_) {
      // use_count 1: the pool alone has it, and only the pool hands it out.
      if (!buffer->held_by_decoder && buffer.use_count() == 1) {
        chosen = buffer.get();
        break;
      }
    }
    if (!chosen) {
      buffers_.push_back(std::make_shared<Buffer>());
      chosen = buffers_.back().get();
    }
    // libvpx wants the memory zeroed; a reused buffer holds only its own
    // earlier pictures.
    if (chosen->data.size() < min_size) chosen->data.assign(min_size, 0);
    chosen->held_by_decoder = true;
    fb->data = chosen->data.data();
    fb->size = chosen->data.size();
    fb->priv = chosen;
    return 0;
  }

  void Release(vpx_codec_frame_buffer_t* fb) {
    rtc::MutexLock lock(&mutex_);
    if (fb->priv) static_cast<Buffer*>(fb->priv)->held_by_decoder = false;
  }

  rtc::Mutex mutex_;
  std::vector<std::shared_ptr<Buffer>> buffers_ GUARDED_BY(mutex_);
};

LibvpxDecoder::LibvpxDecoder(VideoCodecType type) : type_(type) {}

LibvpxDecoder::~LibvpxDecoder() { Release(); }

const char* LibvpxDecoder::ImplementationName() const {
  return type_ == kVideoCodecVP8 ? "libvpx-vp8" : "libvpx-vp9";
}

int32_t LibvpxDecoder::InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) {
  Release();
  vpx_codec_dec_cfg_t config{};
  // Never more threads than the process may run on.
  config.threads = std::max(1, std::min({number_of_cores, 8, CpuInfo::DetectNumberOfCores()}));
  vpx_codec_iface_t* iface = type_ == kVideoCodecVP8 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
  if (vpx_codec_dec_init(&codec_, iface, &config, 0) != VPX_CODEC_OK) {
    RTC_LOG(LS_ERROR) << this << ": " << ImplementationName() << " init failed";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  initialized_ = true;
  // VP9 decodes into buffers shared with the pictures it hands out; VP8 in
  // libvpx cannot, so its pictures are copies.
  if (type_ == kVideoCodecVP9) {
    pool_ = std::make_shared<LibvpxFrameBufferPool>();
    if (vpx_codec_set_frame_buffer_functions(&codec_, &LibvpxFrameBufferPool::Get,
                                             &LibvpxFrameBufferPool::Release,
                                             pool_.get()) != VPX_CODEC_OK) {
      pool_.reset();
    }
  }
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
  pool_.reset();  // pictures still out keep their own buffers alive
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
    rtc::scoped_refptr<I420Buffer> buffer = ToI420(*img);
    VideoFrame frame(buffer, input._timeStamp, 0, input.rotation_);
    callback_->Decoded(frame);
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

rtc::scoped_refptr<I420Buffer> LibvpxDecoder::ToI420(const vpx_image_t& img) {
  std::shared_ptr<const void> held = pool_ ? pool_->Hold(img.fb_priv) : nullptr;
  if (!held) {
    return I420Buffer::Copy(img.d_w, img.d_h, img.planes[VPX_PLANE_Y], img.stride[VPX_PLANE_Y],
                            img.planes[VPX_PLANE_U], img.stride[VPX_PLANE_U],
                            img.planes[VPX_PLANE_V], img.stride[VPX_PLANE_V]);
  }
  return I420Buffer::Wrap(img.d_w, img.d_h, img.planes[VPX_PLANE_Y], img.stride[VPX_PLANE_Y],
                          img.planes[VPX_PLANE_U], img.stride[VPX_PLANE_U], img.planes[VPX_PLANE_V],
                          img.stride[VPX_PLANE_V], [held] {});
}

std::unique_ptr<VideoDecoder> VP9Decoder::Create() {
  return std::make_unique<LibvpxDecoder>(kVideoCodecVP9);
}

}  // namespace webrtc
