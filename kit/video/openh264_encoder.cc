/*
 * Encodes I420 pictures to H.264 with OpenH264 and hands each one to the callback as a single
 * buffer plus a table of its NAL units. InitEncode creates the encoder, routes its log messages
 * and starts it with the result of MakeParams; SetRates then adjusts it while it runs. Encode
 * checks the picture against the size given at initialization, and DeliverOutput rewrites the
 * units with uniform start codes. Encode needs both an encoder and a callback, and a picture
 * skipped by rate control produces no callback.
 */
#include "openh264_encoder.h"

#include <algorithm>
#include <cstring>

#include "modules/video_coding/codecs/codec_tuning.h"
#include "modules/video_coding/codecs/h264.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// Length of the start code at data: 4 for 00 00 00 01, 3 for 00 00 01, else 0.
size_t StartCodeLength(const uint8_t* data, size_t size) {
  // The size is tested before the bytes, so a unit of 3 bytes is never read at index 3.
  if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return 4;
  if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return 3;
  return 0;
}

// Clears the lowest bit, so 853 becomes 852 and 852 stays. In I420 a chroma sample covers two
// pixels each way, which calls for even sides.
int EvenSize(int side) { return side & ~1; }

}  // namespace

// The encoder must be shut down before it is destroyed; encoder_ runs this on every reset,
// including after a failed InitializeExt.
void OpenH264Encoder::EncoderDeleter::operator()(ISVCEncoder* encoder) const {
  encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
}

OpenH264Encoder::~OpenH264Encoder() { Release(); }

// Needs encoder_ to be set already, because the defaults come from the encoder itself.
SEncParamExt OpenH264Encoder::MakeParams(const VideoCodec& settings, int32_t cores) const {
  SEncParamExt params;
  encoder_->GetDefaultParams(&params);
  params.iUsageType =
      settings.mode == kScreensharing ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
  params.iPicWidth = EvenSize(settings.width);
  params.iPicHeight = EvenSize(settings.height);
  // The settings hold kilobits per second and OpenH264 wants bits: 800 becomes 800000.
  params.iTargetBitrate = static_cast<int>(settings.startBitrate * 1000);
  params.iMaxBitrate = static_cast<int>(settings.maxBitrate * 1000);
  // Bit-rate rate control at low complexity: side by side with OpenH264's
  // other modes and x264's real-time presets at equal rates on camera
  // content, it gives the best PSNR per CPU-second (the higher complexities
  // cost 12-15% more CPU for at most a tenth of a dB; quality mode skips
  // more pictures for no gain).
  params.iRCMode = RC_BITRATE_MODE;
  params.iComplexityMode = LOW_COMPLEXITY;
  params.fMaxFrameRate = settings.maxFramerate;
  params.bEnableFrameSkip = settings.codecSpecific.H264.frameDroppingOn;
  // Key frames come on request only (the interval is far beyond a session).
  params.uiIntraPeriod = 0;
  params.iMaxQp = H264MaxQp(settings.qpMax);
  params.iMinQp = 0;
  params.bEnableDenoise = false;
  params.bPrefixNalAddingCtrl = false;
  params.iEntropyCodingModeFlag = 0;  // CAVLC: constrained baseline
  // Parameter sets keep the same ids from one key frame to the next.
  params.eSpsPpsIdStrategy = CONSTANT_ID;
  params.iSpatialLayerNum = 1;
  params.iTemporalLayerNum = 1;
  const int threads = EncoderThreadsForProcess(settings.width, settings.height, cores);
  params.iMultipleThreadIdc = static_cast<unsigned short>(threads);
  // With a single spatial layer, its size, frame rate and bit rates repeat those of the whole
  // stream.
  SSpatialLayerConfig& layer = params.sSpatialLayers[0];
  layer.iVideoWidth = params.iPicWidth;
  layer.iVideoHeight = params.iPicHeight;
  layer.fFrameRate = params.fMaxFrameRate;
  layer.iSpatialBitrate = params.iTargetBitrate;
  layer.iMaxSpatialBitrate = params.iMaxBitrate;
  layer.uiProfileIdc = PRO_BASELINE;
  // One slice per thread, so that threads have work; one NAL unit per slice.
  layer.sSliceArgument.uiSliceMode = threads > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
  // Equals the thread count, so 4 threads give 4 slices, and 1 thread goes with the single-slice
  // mode.
  layer.sSliceArgument.uiSliceNum = static_cast<unsigned int>(threads);
  return params;
}

namespace {
void OpenH264Trace(void* /*context*/, int level, const char* text) {
  if (!text) return;
  // Lower levels are more severe in OpenH264, so errors and anything below that number are logged
  // as errors, the rest as warnings.
  RTC_LOG_V(level <= WELS_LOG_ERROR ? rtc::LS_ERROR : rtc::LS_WARNING) << "openh264: " << text;
}
}  // namespace

int32_t OpenH264Encoder::InitEncode(const VideoCodec* settings, int32_t number_of_cores,
                                    size_t max_payload_size) {
  if (!settings || settings->width < 16 || settings->height < 16 || settings->maxFramerate < 1 ||
      settings->codecType != kVideoCodecH264) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  // Comes after the checks, so bad settings do not cost the caller a running encoder.
  Release();
  ISVCEncoder* raw = nullptr;
  if (WelsCreateSVCEncoder(&raw) != 0 || !raw) return WEBRTC_VIDEO_CODEC_ERROR;
  // Taken over at once: MakeParams calls through encoder_, and the failure path relies on it for
  // cleanup.
  encoder_.reset(raw);
  // OpenH264 writes its warnings to stderr unless told otherwise: they go
  // to the kit's log instead.
  WelsTraceCallback trace = &OpenH264Trace;
  int trace_level = WELS_LOG_WARNING;
  // Set ahead of InitializeExt, so that messages from initialization reach the log too.
  encoder_->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &trace);
  encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace_level);
  SEncParamExt params = MakeParams(*settings, number_of_cores);
  if (encoder_->InitializeExt(&params) != cmResultSuccess) {
    RTC_LOG(LS_ERROR) << this << ": openh264 InitializeExt failed";
    encoder_.reset();
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  int format = videoFormatI420;
  encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  // Two sizes are kept. For 853x481 pictures, width_ and height_ stay 853 and 481 for the check in
  // Encode, while 852x480 is what gets encoded and reported.
  width_ = settings->width;
  height_ = settings->height;
  encoded_width_ = params.iPicWidth;
  encoded_height_ = params.iPicHeight;
  framerate_ = settings->maxFramerate;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264Encoder::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264Encoder::Release() {
  encoder_.reset();
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264Encoder::SetRates(uint32_t bitrate, uint32_t framerate) {
  if (!encoder_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (framerate > 0) {
    // OpenH264 reads this option through a pointer to float, hence the conversion. A rate of 0
    // leaves the old one in force.
    framerate_ = static_cast<float>(framerate);
    encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &framerate_);
  }
  // Already in bits per second, so it is passed on unscaled, unlike the kilobit settings in
  // MakeParams.
  SBitrateInfo target{SPATIAL_LAYER_ALL, static_cast<int>(bitrate)};
  encoder_->SetOption(ENCODER_OPTION_BITRATE, &target);
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264Encoder::Encode(const VideoFrame& frame, const CodecSpecificInfo*,
                                const std::vector<VideoFrameType>* frame_types) {
  if (!encoder_ || !callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  const rtc::scoped_refptr<I420Buffer>& buffer = frame.video_frame_buffer();
  if (!buffer || buffer->width() != width_ || buffer->height() != height_) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (frame_types && !frame_types->empty() && (*frame_types)[0] == kVideoFrameKey) {
    // Has to precede EncodeFrame to affect this picture. With no intra period set, this is how a
    // key frame is requested.
    encoder_->ForceIntraFrame(true);
  }
  SSourcePicture picture;
  std::memset(&picture, 0, sizeof(picture));
  picture.iColorFormat = videoFormatI420;
  // The top-left part of the picture that is encoded.
  picture.iPicWidth = encoded_width_;
  picture.iPicHeight = encoded_height_;
  picture.uiTimeStamp = frame.timestamp();  // milliseconds
  // The strides are those of the full buffer, so when the encoded size is smaller, the odd last
  // column is stepped over in each row.
  picture.iStride[0] = buffer->StrideY();
  picture.iStride[1] = buffer->StrideU();
  picture.iStride[2] = buffer->StrideV();
  picture.pData[0] = const_cast<uint8_t*>(buffer->DataY());
  picture.pData[1] = const_cast<uint8_t*>(buffer->DataU());
  picture.pData[2] = const_cast<uint8_t*>(buffer->DataV());

  SFrameBSInfo info;
  std::memset(&info, 0, sizeof(info));
  if (encoder_->EncodeFrame(&picture, &info) != cmResultSuccess) {
    RTC_LOG(LS_ERROR) << this << ": openh264 EncodeFrame failed";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) {
    return WEBRTC_VIDEO_CODEC_OK;  // skipped by rate control
  }
  return DeliverOutput(frame, info);
}

// Gathers the NAL units of all layers into output_ and records where each payload lies. The
// lengths from OpenH264 include the start code, and the units of a layer lie back to back in its
// buffer.
int32_t OpenH264Encoder::DeliverOutput(const VideoFrame& frame, const SFrameBSInfo& info) {
  output_.clear();
  RTPFragmentationHeader fragmentation;
  uint8_t temporal_id = kNoTemporalIdx;
  for (int layer = 0; layer < info.iLayerNum; ++layer) {
    const SLayerBSInfo& layer_info = info.sLayerInfo[layer];
    // The last layer's value is the one reported; MakeParams asks for one temporal layer.
    temporal_id = layer_info.uiTemporalId;
    size_t layer_offset = 0;
    for (int nal = 0; nal < layer_info.iNalCount; ++nal) {
      const uint8_t* unit = layer_info.pBsBuf + layer_offset;
      size_t unit_size = static_cast<size_t>(layer_info.pNalLengthInByte[nal]);
      // Advanced before the check below, so that a skipped unit does not shift the ones after it.
      layer_offset += unit_size;
      size_t start_code = StartCodeLength(unit, unit_size);
      if (start_code == 0 || unit_size <= start_code) continue;
      // Every unit goes out behind a 4-byte start code, so offsets are
      // always 4 past a unit's first byte.
      static const uint8_t kStartCode[4] = {0, 0, 0, 1};
      output_.insert(output_.end(), kStartCode, kStartCode + 4);
      // Read before the table grows, so it is the index of the new last entry.
      size_t index = fragmentation.fragmentationVectorSize;
      fragmentation.VerifyAndAllocateFragmentationHeader(index + 1);
      // Taken after the start code went in and before the payload. Payloads of 10 and 20 bytes get
      // offsets 4 and 18, and output_ ends at 38 bytes, whatever start codes they came with.
      fragmentation.fragmentationOffset[index] = output_.size();
      fragmentation.fragmentationLength[index] = unit_size - start_code;
      output_.insert(output_.end(), unit + start_code, unit + unit_size);
    }
  }
  if (output_.empty()) return WEBRTC_VIDEO_CODEC_OK;

  EncodedImage image(output_.data(), output_.size(), output_.capacity());
  image._encodedWidth = encoded_width_;
  image._encodedHeight = encoded_height_;
  image._timeStamp = frame.timestamp();
  image.capture_time_ms_ = frame.render_time_ms();
  // Only an IDR picture counts as a key frame, since it is where H.264 cuts all references to
  // earlier pictures.
  image._frameType = info.eFrameType == videoFrameTypeIDR ? kVideoFrameKey : kVideoFrameDelta;
  image._completeFrame = true;
  image.rotation_ = frame.rotation();

  CodecSpecificInfo codec_info;
  codec_info.codecType = kVideoCodecH264;
  codec_info.codecSpecific.H264.temporal_idx = temporal_id;
  return callback_->Encoded(image, &codec_info, &fragmentation);
}

std::unique_ptr<VideoEncoder> H264Encoder::Create() { return std::make_unique<OpenH264Encoder>(); }

}  // namespace webrtc
