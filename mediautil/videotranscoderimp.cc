/*
 * Turns encoded or raw video into another codec and size. Encoded frames go to the decoder, whose
 * pictures come back to this object through the picture overload of frameTransport; raw pictures
 * have an overload of their own. Both paths end at the encoder, with a stretch in between when a
 * target size is set and differs. Pictures that arrive before setTargetCodec has made an encoder
 * are dropped.
 */
#include "videotranscoderimp.h"

#include "comm/cominternal.h"
#include "comm/inputcheck.h"
#include "comm/obj_log.h"
#include "media/engine/webrtcvideoframe.h"

namespace {

// The minimum and both maxima are multiples of the rounding steps 8 and 4, so rounding in
// setTargetResolution cannot push an accepted size out of this range.
constexpr int kMinTargetSide = 16;
constexpr int kMaxTargetWidth = 3840;
constexpr int kMaxTargetHeight = 2160;

}  // namespace

VideoTranscoderGeneric::VideoTranscoderGeneric(bool useThread,
                                               std::unique_ptr<CodecCreaterInterface> creater)
    : creater_(std::move(creater)), use_thread_(useThread) {
  OBJ_LOG_F(LS_INFO);
}

VideoTranscoderGeneric::~VideoTranscoderGeneric() {
  OBJ_LOG_F(LS_INFO);
  // The decoder goes first (joining its thread), so that pictures still
  // coming out of it find the encoder alive.
  video_decoder_.reset();
  video_encoder_.reset();
}

Result VideoTranscoderGeneric::setTargetCodec(zarvo::lumo::VideoCodec codec, bool useEncodeThread) {
  OBJ_LOG(LS_INFO) << "[sw trans] codec:" << toString(codec);
  // An encoder of the same codec is kept, and useEncodeThread then has no effect. A replacement is
  // not given the bitrate, frame rate or thread number set on the old one.
  if (video_encoder_ && video_encoder_->Encoder()->getCodec() != codec) video_encoder_.reset();
  if (!video_encoder_) {
    video_encoder_.reset(creater_->CreateEncoder(codec, useEncodeThread && use_thread_));
    if (!video_encoder_) {
      OBJ_LOG(LS_ERROR) << "[sw trans] CreateEncoder failed. codec:" << toString(codec);
      return zarvo::kErrCreateFailed;
    }
  }
  // Copied under the lock, so that the encoder is called after the lock is released.
  std::weak_ptr<EncodedFrameTransport> shared;
  {
    rtc::MutexLock lock(&crit_);
    shared = listener_;
  }
  video_encoder_->Encoder()->setMostCompatibility(true);
  video_encoder_->Encoder()->setTransport(shared);
  return 0;
}

Result VideoTranscoderGeneric::setTransport(std::weak_ptr<EncodedFrameTransport> listener) {
  ListenerImp::setTransport(listener);
  if (video_encoder_) video_encoder_->Encoder()->setTransport(listener);
  return 0;
}

// The listener has to stay alive while the encoder may deliver to it. An encoder created later is
// not given it, so it must be set again after a codec change.
Result VideoTranscoderGeneric::setTransport(EncodedFrameTransport* listener) {
  ListenerImp::setTransport(listener);
  if (video_encoder_) video_encoder_->Encoder()->setTransport(listener);
  return 0;
}

// This and the two setters below act on the current encoder and store nothing here, so they need a
// successful setTargetCodec first.
Result VideoTranscoderGeneric::setEncoderThreadNum(int threadNum) {
  if (!video_encoder_) return zarvo::kErrCreateFailed;
  return video_encoder_->Encoder()->setThreadNum(threadNum);
}

Result VideoTranscoderGeneric::setTargetBitrate(int bitsPerSecond) {
  if (!video_encoder_) return zarvo::kErrCreateFailed;
  return video_encoder_->Encoder()->setBitrate(bitsPerSecond);
}

Result VideoTranscoderGeneric::setTargetFrameRate(int framesPerSecond) {
  if (!video_encoder_) return zarvo::kErrCreateFailed;
  return video_encoder_->Encoder()->setFrameRate(framesPerSecond);
}

Result VideoTranscoderGeneric::setTargetResolution(int awidth, int aheight) {
  Result rv = zarvo::InputValueRange(awidth, kMinTargetSide, kMaxTargetWidth);
  if (rv == 0) rv = zarvo::InputValueRange(aheight, kMinTargetSide, kMaxTargetHeight);
  if (rv != 0) {
    RTC_LOG(LS_ERROR) << "setTargetResolution"
                      << ": " << __FILE__ << ":" << __LINE__ << ", "
                      << " Failed: "
                      << "(RT_FAILED(rv))";
    return rv;
  }
  // Adding 3 and clearing the low three bits rounds to a multiple of 8, with a remainder of 4
  // going down: 1917 gives 1920, 1916 gives 1912. The height goes to a multiple of 4 likewise:
  // 1083 gives 1084, 1082 gives 1080.
  int width = (awidth + 3) & ~7;
  int height = (aheight + 1) & ~3;
  if (width == target_width_ && height == target_height_) return 0;
  target_width_ = width;
  target_height_ = height;
  OBJ_LOG(LS_INFO) << "[sw trans] resolution:" << width << "x" << height << " src:" << awidth << "x"
                   << aheight;
  return 0;
}

// A target side of 0 means that no target was set, so pictures keep their size.
bool VideoTranscoderGeneric::needsScaling(int width, int height) const {
  return target_width_ != 0 && target_height_ != 0 &&
         (target_width_ != width || target_height_ != height);
}

void VideoTranscoderGeneric::frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data,
                                            int len, int width, int height, int rotation,
                                            long long timestamp, bool isKeyFrame,
                                            uint8_t temporalId) {
  if (!video_decoder_) {
    // If the factory gives nothing the frame is dropped, and the next one tries again with its own
    // format.
    video_decoder_.reset(creater_->CreateDecoder(format, use_thread_));
    if (!video_decoder_) return;
    // Set before the transport is attached, because the picture overload drops pictures while this
    // is false.
    has_decoder_ = true;
    video_decoder_->Decoder()->setTransport(static_cast<YUVFrameTransport*>(this));
  }
  video_decoder_->frameTransport(format, data, len, width, height, rotation, timestamp, isKeyFrame,
                                 temporalId);
}

void VideoTranscoderGeneric::frameTransport(unsigned char* data, int size, int width, int height,
                                            int rotation, unsigned int pitch, long long timestamp) {
  if (size == 0 || !data || !video_encoder_) return;
  if (!needsScaling(width, height)) {
    video_encoder_->frameTransport(data, size, width, height, rotation, pitch, timestamp);
    return;
  }
  // The source planes must lie inside the buffer before they are read.
  int64_t chroma_pitch = pitch / 2;
  // Rounded up, so a height of 5 has 3 chroma rows. For 640x480 with pitch 640, V starts at 307200
  // + 320 * 240 = 384000 and the buffer needs 460800 bytes.
  int64_t chroma_rows = (height + 1) / 2;
  int64_t v_offset = static_cast<int64_t>(pitch) * height + chroma_pitch * chroma_rows;
  if (width <= 0 || height <= 0 || pitch < static_cast<unsigned int>(width) ||
      size < v_offset + chroma_pitch * chroma_rows) {
    // Logged for the first few pictures, then one in a hundred.
    const uint32_t n = ++invalid_pictures_;
    if (n <= 3 || n % 100 == 0) {
      OBJ_LOG_F(LS_WARNING) << "invalid picture: size:" << size << " " << width << "x" << height
                            << " pitch:" << pitch << " refused so far:" << n;
    }
    return;
  }
  cricket::WebRtcVideoFrame scaled;
  // The rotation is not passed on here, so it is lost when scaling, while the unscaled path above
  // keeps it.
  scaled.InitToBlack(target_width_, target_height_, 1, 1, 0, timestamp);
  scaled.StretchFromPlanes(data, static_cast<int>(pitch),
                           data + static_cast<size_t>(pitch) * height,
                           static_cast<int>(chroma_pitch), data + v_offset,
                           static_cast<int>(chroma_pitch), width, height, false, true);
  video_encoder_->frameTransport(&scaled, false);
}

void VideoTranscoderGeneric::frameTransport(cricket::VideoFrame* frame, bool copy) {
  // Requires a decoder as well as an encoder, so unlike raw input, a picture handed in before the
  // first encoded frame is dropped.
  if (!frame || !has_decoder_ || !video_encoder_) return;
  if (!needsScaling(frame->width(), frame->height())) {
    video_encoder_->frameTransport(frame, copy);
    return;
  }
  cricket::WebRtcVideoFrame scaled;
  scaled.InitToBlack(target_width_, target_height_, 1, 1, frame->GetElapsedTime(),
                     frame->GetTimeStamp());
  frame->StretchToFrame(&scaled, false, true);
  video_encoder_->frameTransport(&scaled, false);
}
