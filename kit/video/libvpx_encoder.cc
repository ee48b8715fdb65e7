/*
 * Feeds raw I420 pictures to libvpx one at a time and hands the compressed result to a registered
 * callback within the same Encode call. InitEncode fills config_ from the settings, opens the
 * codec and then applies the controls that need an open codec; SetRates later edits the same
 * config_ and passes it in again. Encode turns picture timestamps into a running pts_ and a
 * duration, and DeliverOutput gathers the packets in output_. Encode needs both InitEncode and a
 * callback first; Release closes the codec and restarts the clock but keeps the callback.
 */
#include "libvpx_encoder.h"

#include <vpx/vp8cx.h>

#include <algorithm>

#include "modules/video_coding/codecs/codec_tuning.h"
#include "modules/video_coding/codecs/vp8.h"
#include "modules/video_coding/codecs/vp9.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// Frame timestamps are milliseconds; libvpx gets them as its time base.
constexpr vpx_rational kMillisecondTimeBase = {1, 1000};

}  // namespace

LibvpxEncoder::LibvpxEncoder(VideoCodecType type) : type_(type) {}

LibvpxEncoder::~LibvpxEncoder() { Release(); }

const char* LibvpxEncoder::ImplementationName() const {
  return type_ == kVideoCodecVP8 ? "libvpx-vp8" : "libvpx-vp9";
}

int32_t LibvpxEncoder::InitEncode(const VideoCodec* settings, int32_t number_of_cores,
                                  size_t max_payload_size) {
  // Checked before Release, so rejected settings leave a running encoder as it was.
  if (!settings || settings->width < 2 || settings->height < 2 || settings->maxFramerate < 1 ||
      settings->codecType != type_) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  Release();
  vpx_codec_iface_t* iface = type_ == kVideoCodecVP8 ? vpx_codec_vp8_cx() : vpx_codec_vp9_cx();
  // Start from libvpx's defaults for this codec, so that fields not set below still hold valid
  // values.
  if (vpx_codec_enc_config_default(iface, &config_, 0) != VPX_CODEC_OK) {
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  const int threads = EncoderThreadsForProcess(settings->width, settings->height, number_of_cores);
  config_.g_w = settings->width;
  config_.g_h = settings->height;
  config_.g_timebase = kMillisecondTimeBase;
  config_.g_threads = threads;
  config_.g_lag_in_frames = 0;  // real time: no look-ahead
  config_.g_pass = VPX_RC_ONE_PASS;
  // Has to come before vpx_codec_enc_init, which reads the finished config_.
  ConfigureRateControl(*settings);
  if (vpx_codec_enc_init(&codec_, iface, &config_, 0) != VPX_CODEC_OK) {
    RTC_LOG(LS_ERROR) << this << ": " << ImplementationName()
                      << " init failed: " << vpx_codec_error_detail(&codec_);
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // Set before ApplyControls: if a control fails, the Release below destroys the codec only when
  // this flag is true.
  initialized_ = true;
  framerate_ = settings->maxFramerate;
  RTC_LOG(LS_INFO) << this << ": " << ImplementationName() << " " << settings->width << "x"
                   << settings->height << ", " << threads << " thread(s)";
  if (int32_t ret = ApplyControls(*settings, threads); ret != WEBRTC_VIDEO_CODEC_OK) {
    Release();
    return ret;
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

// Fills the rate-control, resilience and key-frame fields of config_ without touching the codec.
// VP8 and VP9 keep their switches in separate parts of the settings, so each is picked by type_.
void LibvpxEncoder::ConfigureRateControl(const VideoCodec& settings) {
  bool frame_dropping = type_ == kVideoCodecVP8 ? settings.codecSpecific.VP8.frameDroppingOn
                                                : settings.codecSpecific.VP9.frameDroppingOn;
  int key_interval = type_ == kVideoCodecVP8 ? settings.codecSpecific.VP8.keyFrameInterval
                                             : settings.codecSpecific.VP9.keyFrameInterval;
  bool resilient = type_ == kVideoCodecVP8 ? settings.codecSpecific.VP8.resilience != kResilienceOff
                                           : settings.codecSpecific.VP9.resilience != 0;
  config_.rc_end_usage = VPX_CBR;
  // Both sides count in kilobits per second here, so there is no scaling, unlike in SetRates.
  config_.rc_target_bitrate = settings.startBitrate;
  config_.rc_min_quantizer = kVpxMinQuantizer;
  config_.rc_max_quantizer = VpxMaxQuantizer(settings.qpMax);
  config_.rc_undershoot_pct = kVpxUndershootPct;
  config_.rc_overshoot_pct = kVpxOvershootPct;
  config_.rc_buf_initial_sz = kVpxBufferInitialMs;
  config_.rc_buf_optimal_sz = kVpxBufferOptimalMs;
  config_.rc_buf_sz = kVpxBufferMs;
  // A threshold of 0 turns frame dropping off, so that rate control has to hold the rate through
  // the quantizer alone.
  config_.rc_dropframe_thresh = frame_dropping ? kVpxDropFrameThreshold : 0;
  // No internal resizing: the coded size stays g_w by g_h, which is what DeliverOutput reports.
  config_.rc_resize_allowed = 0;
  config_.g_error_resilient = resilient ? VPX_ERROR_RESILIENT_DEFAULT : 0;
  // With an interval of 0 libvpx places no key frames by itself, and later ones come from the
  // force flag in Encode. An interval of 3000 lets it choose, at most 3000 frames apart.
  config_.kf_mode = key_interval > 0 ? VPX_KF_AUTO : VPX_KF_DISABLED;
  config_.kf_min_dist = 0;
  config_.kf_max_dist = std::max(key_interval, 1);
}

int32_t LibvpxEncoder::ApplyControls(const VideoCodec& settings, int threads) {
  bool ok = true;
  // After the first failure ok stays false and the && skips the remaining calls, so the error
  // detail logged below belongs to the control that failed.
  auto control = [&](int id, int value) {
    ok = ok && vpx_codec_control_(&codec_, id, value) == VPX_CODEC_OK;
  };
  control(VP8E_SET_MAX_INTRA_BITRATE_PCT, VpxMaxIntraBitratePct(settings.maxFramerate));
  if (type_ == kVideoCodecVP8) {
    control(VP8E_SET_CPUUSED, kVp8CpuUsed);
    control(VP8E_SET_NOISE_SENSITIVITY, settings.codecSpecific.VP8.denoisingOn ? 1 : 0);
    control(VP8E_SET_STATIC_THRESHOLD, 1);
    // The thread count must be the one given in g_threads, since the partitions are what VP8
    // threads share out.
    control(VP8E_SET_TOKEN_PARTITIONS, Vp8TokenPartitions(threads));
    control(VP8E_SET_SCREEN_CONTENT_MODE, settings.mode == kScreensharing ? 1 : 0);
  } else {
    control(VP8E_SET_CPUUSED, kVp9CpuUsed);
    control(VP9E_SET_AQ_MODE, settings.codecSpecific.VP9.adaptiveQpMode ? kVp9AqMode : 0);
    control(VP9E_SET_NOISE_SENSITIVITY, settings.codecSpecific.VP9.denoisingOn ? 1 : 0);
    // The value is a base-2 logarithm: 2 asks for four tile columns.
    control(VP9E_SET_TILE_COLUMNS, Vp9TileColumnsLog2(threads));
    // Lets threads share the rows inside a tile, so they are not limited to one per tile column.
    control(VP9E_SET_ROW_MT, 1);
    control(VP9E_SET_TUNE_CONTENT,
            settings.mode == kScreensharing ? VP9E_CONTENT_SCREEN : VP9E_CONTENT_DEFAULT);
  }
  if (!ok) {
    RTC_LOG(LS_ERROR) << this << ": " << ImplementationName()
                      << " control failed: " << vpx_codec_error_detail(&codec_);
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxEncoder::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  // Only the pointer is kept, so the callback has to outlive its use here.
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

// Also the first step of InitEncode and the whole destructor. The flag keeps a second call from
// destroying the codec twice.
int32_t LibvpxEncoder::Release() {
  if (initialized_) {
    vpx_codec_destroy(&codec_);
    initialized_ = false;
  }
  // The next session starts at pts 0, and its first picture is not measured against a stamp from
  // the old one.
  has_last_timestamp_ = false;
  pts_ = 0;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxEncoder::SetRates(uint32_t bitrate, uint32_t framerate) {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  // A frame rate of 0 means no change: the last known rate stays in use.
  if (framerate > 0) framerate_ = framerate;
  // Bits per second become kilobits, rounded down but at least 1: 1500999 gives 1500, and 600
  // gives 1 rather than 0.
  config_.rc_target_bitrate = std::max<uint32_t>(bitrate / 1000, 1);
  if (vpx_codec_enc_config_set(&codec_, &config_) != VPX_CODEC_OK) {
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (type_ == kVideoCodecVP8 || type_ == kVideoCodecVP9) {
    // The limit on key-frame size is worked out from the frame rate, so it is renewed whenever the
    // rates change.
    vpx_codec_control_(&codec_, VP8E_SET_MAX_INTRA_BITRATE_PCT, VpxMaxIntraBitratePct(framerate_));
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibvpxEncoder::Encode(const VideoFrame& frame, const CodecSpecificInfo*,
                              const std::vector<VideoFrameType>* frame_types) {
  if (!initialized_ || !callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  const rtc::scoped_refptr<I420Buffer>& buffer = frame.video_frame_buffer();
  // There is no scaling here: a picture of another size needs a new InitEncode.
  if (!buffer || buffer->width() != static_cast<int>(config_.g_w) ||
      buffer->height() != static_cast<int>(config_.g_h)) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  vpx_image_t image;
  vpx_img_wrap(&image, VPX_IMG_FMT_I420, buffer->width(), buffer->height(), 1,
               const_cast<uint8_t*>(buffer->DataY()));
  // vpx_img_wrap assumes the planes lie back to back without padding, so its pointers and strides
  // are replaced by the buffer's own. The pixels stay where they are; the casts only satisfy the
  // field types, as encoding reads them.
  image.planes[VPX_PLANE_Y] = const_cast<uint8_t*>(buffer->DataY());
  image.planes[VPX_PLANE_U] = const_cast<uint8_t*>(buffer->DataU());
  image.planes[VPX_PLANE_V] = const_cast<uint8_t*>(buffer->DataV());
  image.stride[VPX_PLANE_Y] = buffer->StrideY();
  image.stride[VPX_PLANE_U] = buffer->StrideU();
  image.stride[VPX_PLANE_V] = buffer->StrideV();

  // The duration is the gap to the previous picture, so rate control follows
  // the real frame rate; a first or non-increasing stamp gets one interval.
  uint32_t duration = 1000 / std::max<uint32_t>(framerate_, 1);
  if (has_last_timestamp_) {
    // Subtracting unsigned and then reading the result as signed survives the wrap of the 32-bit
    // stamp: from 4294967290 to 10 the gap is 16. A step back from 1000 to 990 gives -10, and the
    // default duration stays, 33 at 30 frames per second.
    int32_t gap = static_cast<int32_t>(frame.timestamp() - last_timestamp_);
    if (gap > 0) duration = static_cast<uint32_t>(gap);
  }
  has_last_timestamp_ = true;
  last_timestamp_ = frame.timestamp();

  // Only the first entry counts, as this encoder produces a single stream.
  bool key = frame_types && !frame_types->empty() && (*frame_types)[0] == kVideoFrameKey;
  vpx_enc_frame_flags_t flags = key ? VPX_EFLAG_FORCE_KF : 0;
  vpx_codec_err_t err = vpx_codec_encode(&codec_, &image, pts_, duration, flags, VPX_DL_REALTIME);
  // Moved on before the error check, so a failed picture still uses up its time. At 30 frames per
  // second a first picture gets pts 0 and duration 33; one stamped 40 ms later gets pts 33 and
  // duration 40.
  pts_ += duration;
  if (err != VPX_CODEC_OK) {
    RTC_LOG(LS_ERROR) << this << ": " << ImplementationName()
                      << " encode failed: " << vpx_codec_error_detail(&codec_);
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  return DeliverOutput(frame);
}

// Must run right after vpx_codec_encode, since the packets belong to the codec and last only until
// its next call. The callback's result becomes the result of Encode.
int32_t LibvpxEncoder::DeliverOutput(const VideoFrame& frame) {
  // Clearing keeps the capacity, so later pictures seldom need a new allocation.
  output_.clear();
  bool is_key = false;
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_, &iter)) {
    // Other packet kinds, such as statistics, carry no picture data.
    if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const uint8_t* data = static_cast<const uint8_t*>(pkt->data.frame.buf);
    output_.insert(output_.end(), data, data + pkt->data.frame.sz);
    is_key = is_key || (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
  }
  if (output_.empty()) return WEBRTC_VIDEO_CODEC_OK;  // dropped by rate control

  EncodedImage image(output_.data(), output_.size(), output_.capacity());
  image._encodedWidth = config_.g_w;
  image._encodedHeight = config_.g_h;
  image._timeStamp = frame.timestamp();
  image.capture_time_ms_ = frame.render_time_ms();
  image._frameType = is_key ? kVideoFrameKey : kVideoFrameDelta;
  image._completeFrame = true;
  image.rotation_ = frame.rotation();

  CodecSpecificInfo info;
  info.codecType = type_;
  info.codecSpecific.VP9.inter_pic_predicted = !is_key;

  // The whole picture travels as one fragment, as VP8 and VP9 data has no start codes to split at.
  RTPFragmentationHeader fragmentation;
  fragmentation.VerifyAndAllocateFragmentationHeader(1);
  fragmentation.fragmentationLength[0] = output_.size();
  return callback_->Encoded(image, &info, &fragmentation);
}

std::unique_ptr<VideoEncoder> VP8Encoder::Create() {
  return std::make_unique<LibvpxEncoder>(kVideoCodecVP8);
}

std::unique_ptr<VideoEncoder> VP9Encoder::Create() {
  return std::make_unique<LibvpxEncoder>(kVideoCodecVP9);
}

}  // namespace webrtc
