/*
 * Turns encoded VP8, VP9 and H.264 frames into pictures, on the caller's thread or on a worker's.
 * The first decode call runs start, which prepares the codec and, if asked for, the thread. From
 * then on a frame is either queued for process or decoded on the spot; both ways meet in
 * decodeInternal under codec_crit_. The codec answers through Decoded, inside that same call, and
 * Decoded hands the upright picture to the transports. Stopping goes the other way round: thread
 * first, then codec, then the frames still queued.
 */
#include "swdecoder.h"

#include <cstdio>

#include "comm/cominternal.h"
#include "comm/obj_log.h"
#include "media/engine/webrtcvideoframe.h"
#include "modules/video_coding/codec_database.h"
#include "modules/video_coding/codecs/h264.h"
#include "modules/video_coding/codecs/vp8.h"
#include "modules/video_coding/codecs/vp9.h"
#include "rtc_base/timeutils.h"

namespace {

constexpr int kIdlePassesPerTick = 11;
constexpr int kIdleWaitMs = 10;

std::atomic<int> g_swVideoDecoderThreadCount{0};

// Gives an empty pointer for a format without a case here, such as h265; resetVideoCodec reports
// that as kErrCreateFailed.
std::shared_ptr<webrtc::VideoDecoder> CreateVideoDecoder(const void* owner,
                                                         zarvo::lumo::VideoCodec format) {
  std::shared_ptr<webrtc::VideoDecoder> decoder;
  switch (format) {
    case zarvo::lumo::codec_vp8:
      decoder = webrtc::VP8Decoder::Create();
      break;
    case zarvo::lumo::codec_h264:
      decoder = webrtc::H264Decoder::Create();
      break;
    case zarvo::lumo::codec_vp9:
      decoder = webrtc::VP9Decoder::Create();
      break;
    default:
      break;
  }
  RTC_LOG(LS_VERBOSE) << owner << ": CreateVideoDecoder: "
                      << ": videoDecoder = " << static_cast<const void*>(decoder.get())
                      << ", format = " << static_cast<int>(format);
  return decoder;
}

}  // namespace

std::atomic<int> SoftwareDecoder::g_count_insts{0};

uint32_t VideoDecoder::waitingMaxSize(bool realtime) { return realtime ? 16 : 48; }

// The caller owns the returned object. It is non-null even when the format has no codec, because
// the result of setDecodedType is not passed on; the failure then shows as kErrNotReady from
// decode.
SWDecoder* SWDecoder::create(zarvo::lumo::VideoCodec format, bool useThread) {
  SoftwareDecoder* decoder = new SoftwareDecoder(useThread);
  decoder->setDecodedType(format);
  return decoder;
}

bool SWDecoder::isSupported(zarvo::lumo::VideoCodec) { return true; }

SoftwareDecoder::SoftwareDecoder(bool useThread)
    : use_decoder_thread_(useThread),
      frames_(static_cast<int>(waitingMaxSize(true))),
      decoder_thread_(*this, this, frames_, {"svdecoder", kIdlePassesPerTick, "end."},
                      g_swVideoDecoderThreadCount) {
  int count = ++g_count_insts;
  OBJ_LOG_F(LS_INFO) << "dec insts:" << count << " def realtime, buffs_max:" << waitingMaxSize(true)
                     << " frame:" << static_cast<const void*>(&frames_);
}

SoftwareDecoder::~SoftwareDecoder() {
  int count = --g_count_insts;
  OBJ_LOG_F(LS_INFO) << "dec insts:" << count;
  // The worker refers to this object and to frames_, so it has to be stopped while the members
  // still exist.
  stop();
}

Result SoftwareDecoder::setDecodedType(zarvo::lumo::VideoCodec format) {
  CodecLock lock(&codec_crit_);
  if (format == video_encoded_type_) return 0;
  video_encoded_type_ = format;
  return resetVideoCodec();
}

Result SoftwareDecoder::setRealTime(bool realtime) {
  if (realtime == realtime_) return 0;
  realtime_ = realtime;
  uint32_t limit = waitingMaxSize(realtime);
  frames_.resetMaxSize(limit);
  OBJ_LOG_F(LS_INFO) << (realtime ? "realtime" : "delay") << " buffs_max:" << limit;
  return 0;
}

uint32_t SoftwareDecoder::waitingSize() const { return frames_.size(); }

std::string SoftwareDecoder::statsInfo() {
  CodecLock lock(&codec_crit_);
  char text[64];
  snprintf(text, sizeof(text), "{q:%u fps i:%u o:%u %s}", waitingSize(), fps_in_.fps_span_,
           fps_out_.fps_span_, time2str(rtc::Time() - fps_out_.ts_last_frame_).c_str());
  return text;
}

Result SoftwareDecoder::resetVideoCodec() {
  // A decoder that already exists is kept and only initialised again. For VP8 that happens right
  // after creation: setDecodedType makes the decoder, and start runs InitDecode on it a second
  // time.
  if (!video_decoder_) {
    video_decoder_ = CreateVideoDecoder(this, video_encoded_type_);
    if (!video_decoder_) {
      OBJ_LOG_F(LS_ERROR) << "create decoder failed, codec:" << toString(video_encoded_type_);
      return zarvo::kErrCreateFailed;
    }
    has_codec_ = true;
  }
  OBJ_LOG(LS_INFO) << "[sw dec] codec:" << toString(video_encoded_type_);
  webrtc::VideoCodec settings;
  if (webrtc::VCMCodecDataBase::Codec(VideoCodec_lumo2rtc(video_encoded_type_), &settings) &&
      video_decoder_->InitDecode(&settings, 1) == 0) {
    first_out_frame_ = false;
    video_decoder_->RegisterDecodeCompleteCallback(this);
    return 0;
  }
  // A decoder that refused its settings is dropped, so that has_codec_ stays in step with
  // video_decoder_ and decode turns frames away before queueing them.
  video_decoder_->Release();
  video_decoder_.reset();
  has_codec_ = false;
  OBJ_LOG_F(LS_ERROR) << "Create video decoder failed.";
  return zarvo::kErrCodecSettings;
}

Result SoftwareDecoder::start() {
  Result ret;
  {
    CodecLock lock(&codec_crit_);
    ret = resetVideoCodec();
    // No picture is 0x0, so the next one counts as a size change and gets logged.
    cur_width_ = 0;
    cur_height_ = 0;
  }
  if (ret != 0) OBJ_LOG_F(LS_ERROR) << "decoder start failed. ret:" << ret;
  // Set even after a failure. Otherwise each further decode call would come back here and try to
  // create the codec again; this way it ends at the has_codec_ check.
  starting_ = true;
  if (use_decoder_thread_) decoder_thread_.start();
  return ret;
}

void SoftwareDecoder::stop() {
  starting_ = false;
  OBJ_LOG_F(LS_INFO) << (decoder_thread_.running() ? decoder_thread_.name()
                                                   : std::string("no thread"));
  // Must run without codec_crit_: the worker takes that lock in process, and waiting for it with
  // the lock held would deadlock. Once the thread is gone, nothing can be using the codec released
  // below.
  decoder_thread_.stop();
  {
    CodecLock lock(&codec_crit_);
    if (video_decoder_) {
      video_decoder_->Release();
      video_decoder_.reset();
      has_codec_ = false;
    }
  }
  frames_.clear();
}

Result SoftwareDecoder::decode(unsigned char* data, int len, bool keyFrame, long long timeStamp,
                               int rotation) {
  if (!starting_) start();
  if (!has_codec_) return zarvo::kErrNotReady;
  bool end_of_stream = !data && len == 0;
  // Null data with length 0 passed as end of stream above. Null data with a length, or data with a
  // length of 0 or less, is refused.
  if (!end_of_stream && (!data || len <= 0)) return zarvo::kErrOutOfRange;
  // An image without bytes asks the codec for the pictures it holds back.
  auto image = std::make_unique<webrtc::EncodedImage>();
  // Only the low 32 bits travel through the codec: 4294967336 (2^32 + 40) comes out as 40.
  image->_timeStamp = static_cast<uint32_t>(timeStamp);
  image->_frameType = keyFrame ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
  image->_completeFrame = true;
  image->rotation_ = rotation4int(rotation);
  if (decoder_thread_.running()) {
    // The worker gets to the image after this call has returned, so it needs its own copy of the
    // bytes. An end of stream is queued like a frame and so takes its turn behind those already
    // waiting.
    if (!end_of_stream) image->CopyBufferFrom(data, static_cast<size_t>(len));
    return frames_.inputFrame(std::move(image));
  }
  // Without a thread the image just points at the caller's bytes, which is enough because decoding
  // ends before this call returns. The codec's own result is not passed on; 0 means the input was
  // accepted.
  image->_buffer = data;
  image->_length = image->_size = static_cast<size_t>(len);
  CodecLock lock(&codec_crit_);
  decodeInternal(image.get());
  return 0;
}

void SoftwareDecoder::process(std::unique_ptr<webrtc::EncodedImage> image) {
  CodecLock lock(&codec_crit_);
  decodeInternal(image.get());
}

void SoftwareDecoder::idleTick() {
  CodecLock lock(&codec_crit_);
  uint32_t now = rtc::Time();
  fps_in_.tick(now);
  fps_out_.tick(now);
}

int SoftwareDecoder::idleWaitMs() { return kIdleWaitMs; }

Result SoftwareDecoder::decodeInternal(const webrtc::EncodedImage* image) {
  if (!image) return 0;
  if (!video_decoder_) return zarvo::kErrNotReady;
  // Counted before decoding, so input the codec rejects is included; fps_out_ counts delivered
  // pictures only.
  fps_in_.update(rtc::Time());
  webrtc::CodecSpecificInfo info;
  info.codecType = VideoCodec_lumo2rtc(video_encoded_type_);
  CodecLock::Running running(&codec_crit_);
  return video_decoder_->Decode(*image, false, nullptr, &info, -1);
}

int32_t SoftwareDecoder::Decoded(webrtc::VideoFrame& picture) {
  // The codec calls this only from inside the Decode of decodeInternal.
  codec_crit_.AssertHeld();
  int rotation = rotation2int(picture.rotation());
  // Compares the size before rotation, so turning the same picture by 90 degrees is no size
  // change.
  if (picture.width() != cur_width_ || picture.height() != cur_height_) {
    cur_width_ = picture.width();
    cur_height_ = picture.height();
    OBJ_LOG(LS_INFO) << "dec video wh changed: ts=" << picture.timestamp() << " " << cur_width_
                     << "x" << cur_height_ << " " << rotation;
  }
  if (!first_out_frame_) {
    first_out_frame_ = true;
    OBJ_LOG(LS_INFO) << "dec video: first frame ts=" << picture.timestamp() << " "
                     << picture.width() << "x" << picture.height() << " " << rotation
                     << " buffs:" << frames_.size();
  }
  fps_out_.update(rtc::Time());
  cricket::WebRtcVideoFrame frame(picture.video_frame_buffer(), 0, picture.timestamp(),
                                  picture.rotation());
  // Transports get the picture already turned: 64x48 with rotation 90 arrives as 48x64. The result
  // belongs to the local frame, so it must not be used after this method returns.
  const cricket::VideoFrame* delivered = frame.GetCopyWithRotationApplied();
  // Transports take a mutable frame; they may keep a shallow copy of it.
  cricket::VideoFrame* out = const_cast<cricket::VideoFrame*>(delivered);
  forEachTransport([out](YUVFrameTransport& transport) { transport.frameTransport(out, false); });
  return 0;
}
