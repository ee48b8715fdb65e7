/*
 * Encodes pictures to VP8, VP9 or H.264, on the caller's thread or on a worker's. Setters mostly
 * just record values under codec_crit_; resetVideoCodec builds the codec from them at the first
 * encode, when a picture changes size, or when process finds resetcodec_ set. Both encode forms
 * check and prepare their picture, and then it is either queued or goes straight to
 * encodeInternal. The codec answers inside its Encode call through Encoded, which passes the data
 * on whole or in units to the transports.
 */
#include "swencoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "comm/cominternal.h"
#include "comm/obj_log.h"
#include "media/engine/webrtcvideoframe.h"
#include "modules/video_coding/codec_database.h"
#include "modules/video_coding/codecs/h264.h"
#include "modules/video_coding/codecs/vp8.h"
#include "modules/video_coding/codecs/vp9.h"
#include "rtc_base/timeutils.h"

namespace {

// Stand in until the first picture arrives; encodeInternal then takes over that picture's size and
// builds the codec again if it differs.
constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;
constexpr int kMaxPayloadSize = 1440;
constexpr int kMaxFragments = 10;
constexpr int kStartCodeSize = 4;
constexpr int kIdlePassesPerTick = 17;
constexpr int kMaxIdleWaitMs = 50;
constexpr int kMinIdleWaitMs = 5;

std::atomic<int> g_swVideoEncoderThreadCount{0};

int rotationDegrees(webrtc::VideoRotation rotation) {
  switch (rotation) {
    case webrtc::kVideoRotation_90:
    case webrtc::kVideoRotation_180:
    case webrtc::kVideoRotation_270:
      return static_cast<int>(rotation);
    default:
      return 0;
  }
}

// Gives an empty pointer for a format without a case here, which resetVideoCodec reports as
// kErrCreateFailed.
std::shared_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const void* owner,
                                                         zarvo::lumo::VideoCodec format) {
  std::shared_ptr<webrtc::VideoEncoder> encoder;
  switch (format) {
    case zarvo::lumo::codec_vp8:
      encoder = webrtc::VP8Encoder::Create();
      break;
    case zarvo::lumo::codec_h264:
      encoder = webrtc::H264Encoder::Create();
      break;
    case zarvo::lumo::codec_vp9:
      encoder = webrtc::VP9Encoder::Create();
      break;
    default:
      break;
  }
  RTC_LOG(LS_VERBOSE) << owner << ": CreateVideoEncoder: "
                      << ", videoEncorder = " << static_cast<const void*>(encoder.get())
                      << ", format = " << static_cast<int>(format);
  return encoder;
}

}  // namespace

std::atomic<int> SoftwareEncoder::g_count_insts{0};

uint32_t VideoEncoder::waitingMaxSize(bool realtime) { return realtime ? 8 : 24; }

// The caller owns the returned object. Only the format is recorded here; the codec itself is
// created at the first encode, so an unknown format shows up there and not here.
SWEncoder* SWEncoder::create(zarvo::lumo::VideoCodec format, bool useThread) {
  SoftwareEncoder* encoder = new SoftwareEncoder(useThread);
  encoder->setCodec(format);
  return encoder;
}

Result SoftwareEncoder::KeyFrameController::setInterval(uint32_t interval) {
  // A value outside the limits leaves the former interval in force.
  if (interval < kMinInterval || interval > kMaxInterval) {
    RTC_LOG(LS_WARNING) << static_cast<const void*>(this)
                        << ": setKeyFrameInterval invalid value. interval:" << interval;
    return zarvo::kErrOutOfRange;
  }
  key_frame_interval_ = interval;
  return 0;
}

bool SoftwareEncoder::KeyFrameController::decideKeyFrame() {
  // Time here is the timestamp of the picture submitted last, not a clock. With an interval of
  // 3000 and the last key frame at 1000, a picture at 3999 stays a delta frame and one at 4000
  // becomes a key frame. A request is met at once, whatever the time, and the interval then counts
  // from that key frame.
  uint32_t now = last_frame_time_ms_;
  if (!request_key_frame_next_ && now < last_key_frame_time_ms_ + key_frame_interval_) {
    return false;
  }
  request_key_frame_next_ = false;
  last_key_frame_time_ms_ = now;
  return true;
}

SoftwareEncoder::SoftwareEncoder(bool useNewThread)
    : use_thread_(useNewThread),
      frames_(static_cast<int>(waitingMaxSize(true))),
      encoder_thread_(*this, this, frames_, {"svencoder", kIdlePassesPerTick, "end"},
                      g_swVideoEncoderThreadCount) {
  std::memset(&video_codec_, 0, sizeof(video_codec_));
  video_codec_.width = kDefaultWidth;
  video_codec_.height = kDefaultHeight;
  int count = ++g_count_insts;
  OBJ_LOG_F(LS_INFO) << "enc insts:" << count << "def realtime, buffs_max:" << waitingMaxSize(true)
                     << " frame:" << static_cast<const void*>(&frames_);
}

SoftwareEncoder::~SoftwareEncoder() {
  int count = --g_count_insts;
  OBJ_LOG_F(LS_INFO) << "enc insts:" << count;
  // Comes before the options are freed, because video_codec_ may still point at them; stop clears
  // that pointer.
  stop();
  compatibility_extra_options_.reset();
}

Result SoftwareEncoder::setBitrate(int bitRate) {
  CodecLock lock(&codec_crit_);
  // Whole units of 1024 bits are kept, so 1000000 becomes 976 and the codec is given 976 * 1024 =
  // 999424. A change too small to alter the quotient is treated as no change.
  uint32_t kbps = static_cast<uint32_t>(bitRate) / 1024;
  if (kbps == video_kbps_) return 0;
  video_kbps_ = kbps;
  video_kbps_isset_ = true;
  // Rates can be changed on a running codec, so no rebuild is needed. Without a codec the value
  // waits for resetVideoCodec.
  if (video_encoder_) video_encoder_->SetRates(video_kbps_ * 1024, video_frame_rate_);
  return 0;
}

Result SoftwareEncoder::setFrameRate(int frameRate) {
  CodecLock lock(&codec_crit_);
  if (frameRate == video_frame_rate_) return 0;
  video_frame_rate_ = static_cast<uint8_t>(frameRate);
  if (video_encoder_) video_encoder_->SetRates(video_kbps_ * 1024, video_frame_rate_);
  return 0;
}

Result SoftwareEncoder::setKeyFrameInterval(uint32_t interval) {
  if (interval == key_frame_controller_.interval()) return 0;
  OBJ_LOG(LS_INFO) << "keyframe interval:" << interval;
  return key_frame_controller_.setInterval(interval);
}

Result SoftwareEncoder::setQp(int qp) {
  CodecLock lock(&codec_crit_);
  if (qp == video_qp_) return 0;
  OBJ_LOG(LS_INFO) << static_cast<int>(video_qp_) << "-->" << qp;
  video_qp_ = static_cast<uint8_t>(qp);
  // The limit is handed over by InitEncode, so it takes a new codec. The flag leaves that to
  // process, which rebuilds between two pictures and never in the middle of one.
  resetcodec_ = true;
  return 0;
}

Result SoftwareEncoder::setThreadNum(int num) {
  CodecLock lock(&codec_crit_);
  if (num == codec_thread_) return 0;
  codec_thread_ = static_cast<uint8_t>(num);
  resetcodec_ = true;
  return 0;
}

Result SoftwareEncoder::setCodec(zarvo::lumo::VideoCodec format) {
  CodecLock lock(&codec_crit_);
  video_encoded_type_ = format;
  // Unknown types keep a zeroed record; the reset then finds no codec.
  std::memset(&video_codec_, 0, sizeof(video_codec_));
  webrtc::VCMCodecDataBase::Codec(VideoCodec_lumo2rtc(format), &video_codec_);
  video_codec_.width = kDefaultWidth;
  video_codec_.height = kDefaultHeight;
  video_codec_.mode = webrtc::kRealtimeVideo;
  video_codec_.extra_options = nullptr;
  // Replaces a thread count set earlier, so for formats other than H.264 setThreadNum has to come
  // after setCodec. H.264 keeps the count it had.
  if (format != zarvo::lumo::codec_h264) codec_thread_ = 4;
  resetcodec_ = true;
  return 0;
}

zarvo::lumo::VideoCodec SoftwareEncoder::getCodec() {
  CodecLock lock(&codec_crit_);
  return video_encoded_type_;
}

Result SoftwareEncoder::setRealTime(bool realtime) {
  if (realtime == realtime_) return 0;
  realtime_ = realtime;
  // The queue limit is 8 pictures in real time and 24 otherwise.
  frames_.resetMaxSize(waitingMaxSize(realtime));
  return 0;
}

uint32_t SoftwareEncoder::waitingSize() const { return frames_.size(); }

Result SoftwareEncoder::setEncodeMode(EncodeMode mode) {
  CodecLock lock(&codec_crit_);
  // Cast by value, so the numbers of EncodeMode must match those of webrtc::VideoCodecMode.
  webrtc::VideoCodecMode codec_mode = static_cast<webrtc::VideoCodecMode>(mode);
  if (codec_mode == video_codec_.mode) return 0;
  video_codec_.mode = codec_mode;
  resetcodec_ = true;
  return 0;
}

Result SoftwareEncoder::setMostCompatibility(bool value) {
  CodecLock lock(&codec_crit_);
  if (value == most_compatibility_) return 0;
  OBJ_LOG_F(LS_INFO) << (value ? "most compatibility" : "normal");
  most_compatibility_ = value;
  resetcodec_ = true;
  return 0;
}

Result SoftwareEncoder::setVideoCombinedData(bool value) {
  if (value == data_combined_) return 0;
  OBJ_LOG_F(LS_INFO) << (value ? "combined frame" : "single frame");
  // Read by Encoded for each image, so a change applies from the next one without a new codec.
  data_combined_ = value;
  return 0;
}

std::string SoftwareEncoder::statsInfo() {
  CodecLock lock(&codec_crit_);
  char text[64];
  snprintf(text, sizeof(text), "enc{q:%u fps i:%u o:%u %s %ux%u}", waitingSize(), fps_in_.fps_span_,
           fps_out_.fps_span_, time2str(rtc::Time() - fps_out_.ts_last_frame_).c_str(),
           video_codec_.width, video_codec_.height);
  return text;
}

Result SoftwareEncoder::start() {
  Result ret;
  {
    CodecLock lock(&codec_crit_);
    ret = resetVideoCodec();
  }
  if (ret != 0) OBJ_LOG_F(LS_ERROR) << "encoder start failed. ret:" << ret;
  // Set even after a failure. Otherwise each further encode call would try to start again; this
  // way it ends at the has_codec_ check.
  starting_ = true;
  first_out_frame_ = false;
  if (use_thread_) encoder_thread_.start();
  return ret;
}

void SoftwareEncoder::stop() {
  starting_ = false;
  // Must run before codec_crit_ is taken: the worker needs that lock in process and in its idle
  // calls, and waiting for it with the lock held would deadlock. With the thread gone, the queue
  // and the codec can be taken down.
  encoder_thread_.stop();
  frames_.clear();
  CodecLock lock(&codec_crit_);
  if (video_encoder_) {
    video_encoder_->Release();
    video_encoder_.reset();
    has_codec_ = false;
  }
  // The next start builds a new codec in any case, so a pending request has no more use.
  resetcodec_ = false;
  video_codec_.extra_options = nullptr;
}

uint32_t SoftwareEncoder::autoBitrateKbps() const {
  // The rate grows a little slower than the side of a square of equal area, with an extra factor
  // above a width of 1280. For 1280x720 the side is 960, x is about 64.38, 8 * x is cut to 515 and
  // the result is 1030. For 1920x1080 x is about 91.19, times the root of 1.5 gives 111.68, and
  // the result is 1786.
  double area = static_cast<double>(video_codec_.width) * video_codec_.height;
  double side = std::sqrt(area);
  double x = std::log10(area) * side / std::pow(std::log10(side), 2) / 10;
  if (video_codec_.width > 1280) x *= std::sqrt(video_codec_.width / 1280.0);
  return 2 * static_cast<uint32_t>(std::trunc(8 * x));
}

// has_codec_ keeps its value while the codec is re-created, so that pictures
// submitted meanwhile are queued; it turns false only when no codec results.
Result SoftwareEncoder::resetVideoCodec() {
  // This run takes in every setting made so far, so the request is met here and process need not
  // repeat it.
  resetcodec_ = false;
  if (video_encoder_) {
    video_encoder_->Release();
    video_encoder_.reset();
  }
  video_encoder_ = CreateVideoEncoder(this, video_encoded_type_);
  if (!video_encoder_) {
    has_codec_ = false;
    OBJ_LOG_F(LS_ERROR) << "create encoder failed, codec:" << toString(video_encoded_type_);
    return zarvo::kErrCreateFailed;
  }
  // Until a bitrate has been set, the rate follows the picture size and is worked out again at
  // each rebuild.
  if (!video_kbps_isset_) video_kbps_ = autoBitrateKbps();
  uint32_t k = video_kbps_;
  video_codec_.maxFramerate = video_frame_rate_;
  // The limits hang on the target: with 1030 the codec may go up to 2060 and down to 257, a
  // quarter rounded down.
  video_codec_.startBitrate = video_codec_.targetBitrate = k;
  video_codec_.maxBitrate = 2 * k;
  video_codec_.minBitrate = k >> 2;
  video_codec_.qpMax = video_qp_;
  video_codec_.numberOfSimulcastStreams = 1;
  // The single stream repeats the size, rates and quantiser limit of the whole codec; the two sets
  // have to be changed together.
  webrtc::SimulcastStream& stream = video_codec_.simulcastStream[0];
  stream.width = video_codec_.width;
  stream.height = video_codec_.height;
  stream.numberOfTemporalLayers = 1;
  stream.maxBitrate = 2 * k;
  stream.targetBitrate = k;
  stream.minBitrate = k >> 2;
  stream.qpMax = video_qp_;
  if (most_compatibility_) {
    if (!compatibility_extra_options_) {
      compatibility_extra_options_ = std::make_unique<webrtc::Config>();
    }
    // video_codec_ holds just a raw pointer to the options, so a member owns them and keeps them
    // alive as long as the codec may read them.
    compatibility_extra_options_->Set(std::make_unique<Config_MostCompatibility>(true));
    video_codec_.extra_options = compatibility_extra_options_.get();
  } else {
    video_codec_.extra_options = nullptr;
  }
  OBJ_LOG(LS_INFO) << "[sw enc] codec:" << toString(video_encoded_type_)
                   << " wh:" << video_codec_.width << "x" << video_codec_.height
                   << " fps:" << static_cast<int>(video_codec_.maxFramerate)
                   << " bps:" << video_codec_.minBitrate << "-" << video_codec_.maxBitrate << "-"
                   << video_codec_.startBitrate << "-" << video_codec_.targetBitrate << ","
                   << video_codec_.qpMax << (most_compatibility_ ? " compatibility" : "");
  if (video_encoder_->InitEncode(&video_codec_, codec_thread_, kMaxPayloadSize) != 0) {
    // A codec that refused its settings is dropped, and has_codec_ then makes encode turn pictures
    // away.
    video_encoder_->Release();
    video_encoder_.reset();
    has_codec_ = false;
    OBJ_LOG_F(LS_ERROR) << "Create video encoder failed.";
    return zarvo::kErrCodecSettings;
  }
  has_codec_ = true;
  video_encoder_->RegisterEncodeCompleteCallback(this);
  video_encoder_->SetRates(video_kbps_ * 1024, video_frame_rate_);
  // A new codec knows none of the earlier pictures, so its first output must be a key frame.
  // Asking through the controller also restarts the interval there.
  key_frame_controller_.requestKeyFrame();
  return 0;
}

Result SoftwareEncoder::encode(const unsigned char* data, int size, int w, int h, int rotation,
                               unsigned int pitch, long long timestamp) {
  if (!starting_) start();
  // Has to come before the picture is encoded, since decideKeyFrame measures the interval with
  // this value. It is cut to 32 bits.
  key_frame_controller_.setLastFrameTime(static_cast<uint32_t>(timestamp));
  if (!has_codec_) return zarvo::kErrNotReady;
  // The buffer must hold all three planes: luma at stride pitch, then U and
  // V at stride pitch / 2.
  int64_t chroma_pitch = pitch / 2;
  // An odd height rounds up, as the last luma row has chroma too: 3 rows of luma have 2 of chroma.
  int64_t chroma_rows = (h + 1) / 2;
  int64_t v_offset = static_cast<int64_t>(pitch) * h + chroma_pitch * chroma_rows;
  // The last V row needs only its visible bytes, not a full stride. For 64x48 at pitch 80, V
  // starts at 3840 + 960 = 4800, and 23 strides of 40 plus 32 bytes make 5752, where full strides
  // would take 5760. The sums are 64-bit so that large sizes cannot overflow.
  int64_t needed = v_offset + chroma_pitch * (chroma_rows - 1) + (w + 1) / 2;
  if (!data || w <= 0 || h <= 0 || pitch < static_cast<unsigned int>(w) || size < needed) {
    // Every picture of a stream is likely refused alike: the first few are
    // logged, then one in a hundred with the count.
    const uint32_t n = ++invalid_pictures_;
    if (n <= 3 || n % 100 == 0) {
      OBJ_LOG_F(LS_WARNING) << "invalid picture: size:" << size << " " << w << "x" << h
                            << " pitch:" << pitch << " refused so far:" << n;
    }
    return zarvo::kErrOutOfRange;
  }
  const uint8_t* u = data + static_cast<size_t>(pitch) * h;
  const uint8_t* v = data + v_offset;
  // The planes are copied, so the caller may reuse its buffer as soon as this call returns.
  auto frame = std::make_unique<cricket::WebRtcVideoFrame>(
      webrtc::I420Buffer::Copy(w, h, data, pitch, u, static_cast<int>(chroma_pitch), v,
                               static_cast<int>(chroma_pitch)),
      0, timestamp);
  queueOrEncode(std::move(frame));
  return 0;
}

Result SoftwareEncoder::encode(const cricket::VideoFrame* frame, bool copy) {
  if (!frame || !frame->GetYPlane()) return zarvo::kErrOutOfRange;
  if (copy) {
    int pitch = frame->GetYPitch();
    int height = frame->height();
    // What the single-buffer form takes up with full strides: 64x48 at pitch 64 gives 3072 + 24 *
    // 64 = 4608. The two chroma strides together count as the pitch rounded up to an even number.
    int size = pitch * height + ((height + 1) / 2) * ((pitch + 1) & ~1);
    // The single-buffer form needs the three planes back to back.
    bool contiguous =
        frame->GetUPlane() == frame->GetYPlane() + pitch * height &&
        frame->GetVPlane() == frame->GetUPlane() + frame->GetUPitch() * ((height + 1) / 2) &&
        frame->GetUPitch() == pitch / 2 && frame->GetVPitch() == pitch / 2;
    // The other form finds U and V by calculation from the luma pointer, so it may be used only
    // when the planes really lie at those places.
    if (contiguous) {
      return encode(frame->GetYPlane(), size, frame->width(), height,
                    static_cast<int>(frame->GetVideoRotation()), pitch, frame->GetTimeStamp());
    }
    // Planes apart: copy them plane by plane instead.
    if (!starting_) start();
    key_frame_controller_.setLastFrameTime(static_cast<uint32_t>(frame->GetTimeStamp()));
    if (!has_codec_) return zarvo::kErrNotReady;
    auto own = std::make_unique<cricket::WebRtcVideoFrame>(
        webrtc::I420Buffer::Copy(*frame->video_frame_buffer()), frame->GetElapsedTime(),
        frame->GetTimeStamp(), frame->GetVideoRotation());
    return queueOrEncode(std::move(own));
  }
  if (!starting_) start();
  key_frame_controller_.setLastFrameTime(static_cast<uint32_t>(frame->GetTimeStamp()));
  if (!has_codec_) return zarvo::kErrNotReady;
  // The caller keeps its frame, so the queue gets a frame object of its own. Without a thread the
  // caller's frame is encoded directly, and here the codec's result is returned.
  if (encoder_thread_.running()) return frames_.inputFrame(frame->Copy());
  CodecLock lock(&codec_crit_);
  return encodeInternal(frame);
}

// Takes over the frame. With a thread the result is the queue's answer; without one it is 0,
// whatever the codec returns.
Result SoftwareEncoder::queueOrEncode(std::unique_ptr<cricket::VideoFrame> frame) {
  if (encoder_thread_.running()) return frames_.inputFrame(std::move(frame));
  CodecLock lock(&codec_crit_);
  encodeInternal(frame.get());
  return 0;
}

int SoftwareEncoder::idleWaitMs() {
  CodecLock lock(&codec_crit_);
  int fps = std::max<int>(video_frame_rate_, 1);
  // A quarter of the time between two pictures: 10 ms at 25 frames per second. At 1 per second the
  // 250 ms are capped at 50, and above 250 the division gives 0, which becomes 5. A rate of 0
  // counts as 1.
  int wait = std::min(1000 / (4 * fps), kMaxIdleWaitMs);
  return wait > 0 ? wait : kMinIdleWaitMs;
}

void SoftwareEncoder::idleTick() {
  CodecLock lock(&codec_crit_);
  uint32_t now = rtc::Time();
  fps_in_.tick(now);
  fps_out_.tick(now);
}

void SoftwareEncoder::process(std::unique_ptr<cricket::VideoFrame> frame) {
  CodecLock lock(&codec_crit_);
  // Done before the picture is encoded, so that it is the first to get the new settings.
  if (resetcodec_) resetVideoCodec();
  try {
    encodeInternal(frame.get());
  } catch (const std::exception& e) {
    OBJ_LOG(LS_ERROR) << "encodeInternal catch exception: " << e.what();
    // The exception must not leave the worker's thread. The picture is lost, and the next one
    // starts with a fresh codec, since the state of this one is unknown.
    resetcodec_ = true;
  }
}

Result SoftwareEncoder::encodeInternal(const cricket::VideoFrame* frame) {
  if (!frame) return 0;
  // The codec is built for one size, so another size means a new one. A missing codec takes the
  // same path, which gives creation another try with this picture.
  if (frame->width() != video_codec_.width || frame->height() != video_codec_.height ||
      !video_encoder_) {
    video_codec_.width = static_cast<uint16_t>(frame->width());
    video_codec_.height = static_cast<uint16_t>(frame->height());
    resetVideoCodec();
    if (!video_encoder_) return zarvo::kErrNotReady;
  }
  // Asked only after a possible rebuild, which requests a key frame. Asked earlier, the request
  // would be met one picture too late.
  bool key = key_frame_controller_.decideKeyFrame();
  if (key) {
    OBJ_LOG_V(rtc::logicLogLevel()) << "enc reqkey: ts=" << frame->GetTimeStamp() << " "
                                    << frame->width() << "x" << frame->height();
  }
  fps_in_.update(rtc::Time());
  webrtc::VideoFrame input(frame->video_frame_buffer(),
                           static_cast<uint32_t>(frame->GetTimeStamp()), 0,
                           frame->GetVideoRotation());
  std::vector<webrtc::VideoFrameType> types{key ? webrtc::kVideoFrameKey
                                                : webrtc::kVideoFrameDelta};
  CodecLock::Running running(&codec_crit_);
  return video_encoder_->Encode(input, nullptr, &types);
}

int32_t SoftwareEncoder::Encoded(const webrtc::EncodedImage& image,
                                 const webrtc::CodecSpecificInfo* info,
                                 const webrtc::RTPFragmentationHeader* fragmentation) {
  // The codec calls this only from inside the Encode of encodeInternal.
  codec_crit_.AssertHeld();
  // Stays 0 for VP8 and VP9, and for H.264 without temporal layers.
  uint8_t temporal_id = 0;
  if (info && video_encoded_type_ == zarvo::lumo::codec_h264 &&
      info->codecSpecific.H264.has_temporal_idx()) {
    temporal_id = info->codecSpecific.H264.temporal_idx;
  }
  bool key = image._frameType == webrtc::kVideoFrameKey;
  if (!first_out_frame_) {
    first_out_frame_ = true;
    OBJ_LOG(LS_INFO) << "enc video: first frame ts=" << image._timeStamp << " len=" << image._length
                     << " buffs:" << frames_.size();
  } else if (key) {
    OBJ_LOG_V(rtc::logicLogLevel())
        << "enc video: ts=" << image._timeStamp << " len=" << image._length << " I";
  }
  fps_out_.update(rtc::Time());
  int rotation = rotationDegrees(image.rotation_);

  int fragments = fragmentation ? fragmentation->fragmentationVectorSize : 0;
  // An image in one piece, or any image in combined mode, goes out in a single call with its start
  // codes as they are.
  if (fragments < 2 || data_combined_) {
    encodedCb(image._buffer, static_cast<int>(image._length), image, rotation, key, temporal_id);
    return 0;
  }
  // None of such an image is delivered; the error goes back to the codec.
  if (fragments > kMaxFragments) {
    OBJ_LOG(LS_WARNING) << "enc video: invalid header. ts=" << image._timeStamp
                        << " len=" << image._length << " headerlen=" << fragments
                        << " buffs:" << frames_.size();
    return zarvo::kErrNotReady;
  }
  for (int i = 0; i < fragments; ++i) {
    size_t offset = fragmentation->fragmentationOffset[i];
    size_t length = fragmentation->fragmentationLength[i];
    // Each unit goes out with the start code in front of it; a header that
    // points outside the image is not trusted.
    if (offset < kStartCodeSize || offset + length > image._length) continue;
    // Offsets point behind the start code, so each unit is widened by 4 bytes to the front. Units
    // at 4 and 20 with lengths 12 and 100 go out as 16 bytes from 0 and 104 bytes from 16. All
    // units of one image carry the same timestamp and key flag.
    encodedCb(image._buffer + offset - kStartCodeSize, static_cast<int>(length + kStartCodeSize),
              image, rotation, key, temporal_id);
  }
  return 0;
}

// Runs under codec_crit_, which Encoded has checked. data points into the codec's image and is not
// copied, so a transport that wants to keep the bytes has to copy them during the call.
void SoftwareEncoder::encodedCb(unsigned char* data, int len, const webrtc::EncodedImage& image,
                                int rotation, bool key, uint8_t temporal_id) {
  zarvo::lumo::VideoCodec format = video_encoded_type_;
  forEachTransport([&](EncodedFrameTransport& transport) {
    transport.frameTransport(format, data, len, static_cast<int>(image._encodedWidth),
                             static_cast<int>(image._encodedHeight), rotation, image._timeStamp,
                             key, temporal_id);
  });
}
