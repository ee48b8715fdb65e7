/*
 * Feeds compressed images to libavcodec and passes the pictures it returns to the registered
 * callback, all within the caller's Decode call. InitDecode and the callback's registration must
 * both come before Decode, in either order. Each packet gets a number that travels as its pts, and
 * a ring of slots indexed by that number keeps the timestamp and rotation until the picture comes
 * out, possibly several inputs later. Pictures leave as wrapped decoder buffers or, for other
 * pixel formats, as converted copies.
 */
#include "libavcodec_decoder.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "modules/video_coding/codecs/h264.h"
#include "modules/video_coding/codecs/vp8.h"
#include "rtc_base/logging.h"
#include "system_wrappers/cpu_info.h"

namespace webrtc {
namespace {

// Upper bound of the slice thread count: 16 offered cores on a 12-core machine give min 12,
// clamped to 8, and an offer of 0 is raised to 1.
constexpr int kMaxThreads = 8;

// Both formats store 8-bit 4:2:0 in three planes; the J variant differs in using full-range
// samples, which are passed on unscaled.
bool IsI420Layout(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace

LibavcodecDecoder::~LibavcodecDecoder() { Release(); }

const char* LibavcodecDecoder::ImplementationName() const {
  return codec_id_ == AV_CODEC_ID_VP8 ? "libavcodec-vp8" : "libavcodec-h264";
}

int32_t LibavcodecDecoder::InitDecode(const VideoCodec*, int32_t number_of_cores) {
  // Makes a repeated InitDecode start from nothing. Release leaves callback_ alone, so a callback
  // registered earlier stays in force.
  Release();
  const AVCodec* codec = avcodec_find_decoder(codec_id_);
  if (!codec) {
    RTC_LOG(LS_ERROR) << this << ": libavcodec has no " << ImplementationName() << " decoder";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  context_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!context_ || !packet_ || !frame_) {
    Release();
    return WEBRTC_VIDEO_CODEC_MEMORY;
  }
  // Slice threads only: frame threads would hold back one picture per thread.
  context_->thread_count = std::clamp<int32_t>(
      std::min(number_of_cores, CpuInfo::DetectNumberOfCores()), 1, kMaxThreads);
  context_->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
    RTC_LOG(LS_ERROR) << this << ": " << ImplementationName() << " decoder open failed";
    Release();
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // Numbering restarts without clearing inputs_: Deliver accepts only numbers below next_input_,
  // so slots left from an earlier session are not read before they are rewritten.
  next_input_ = 0;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibavcodecDecoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibavcodecDecoder::Release() {
  scaler_.reset();
  frame_.reset();
  packet_.reset();
  context_.reset();
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibavcodecDecoder::Decode(const EncodedImage& input, bool, const RTPFragmentationHeader*,
                                  const CodecSpecificInfo*, int64_t) {
  if (!context_ || !callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (!input._buffer && input._length == 0) return Drain();
  // Both missing meant a drain above; here exactly one of buffer and length is missing, which is a
  // caller error.
  if (!input._buffer || input._length == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  int32_t result = SendPacket(input);
  // Runs even when the packet was refused, so pictures ready from earlier inputs still go out; the
  // caller gets the send result. Emptying the decoder each time also leaves it able to accept the
  // next packet.
  ReceivePictures();
  return result;
}

int32_t LibavcodecDecoder::SendPacket(const EncodedImage& input) {
  if (input._length > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  // libavcodec reads past the end of its input: the packet's own buffer
  // carries the zeroed padding it needs.
  if (av_new_packet(packet_.get(), static_cast<int>(input._length)) < 0) {
    return WEBRTC_VIDEO_CODEC_MEMORY;
  }
  std::memcpy(packet_->data, input._buffer, input._length);
  packet_->pts = next_input_;
  // The slot is the number modulo 64, so input 70 overwrites slot 6, last used by input 6.
  InputInfo& info = inputs_[static_cast<size_t>(next_input_) % kInputInfoSlots];
  info.timestamp = input._timeStamp;
  info.rotation = input.rotation_;
  ++next_input_;
  if (input._frameType == kVideoFrameKey) packet_->flags |= AV_PKT_FLAG_KEY;
  int ret = avcodec_send_packet(context_.get(), packet_.get());
  // Drops only this side's reference to the data; the packet object itself is reused for the next
  // input.
  av_packet_unref(packet_.get());
  if (ret < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ret, text, sizeof(text));
    RTC_LOG_V(rtc::logicLogLevel())
        << this << ": " << ImplementationName() << " decode failed: " << text;
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t LibavcodecDecoder::Drain() {
  // A null packet signals end of stream. AVERROR_EOF means that was already signalled, so the
  // remaining pictures are still collected. The drain does not reset next_input_, so numbers keep
  // rising across it.
  int ret = avcodec_send_packet(context_.get(), nullptr);
  if (ret < 0 && ret != AVERROR_EOF) return WEBRTC_VIDEO_CODEC_ERROR;
  ReceivePictures();
  // After the end of stream the decoder takes input again only once flushed.
  avcodec_flush_buffers(context_.get());
  return WEBRTC_VIDEO_CODEC_OK;
}

void LibavcodecDecoder::ReceivePictures() {
  // Any nonzero result ends the loop, whether more input is needed, the stream has ended or
  // decoding failed. The callback runs inside the loop, which uses context_ and frame_ again
  // afterwards, so both must still exist when it returns.
  while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
    Deliver(*frame_);
    av_frame_unref(frame_.get());
  }
}

void LibavcodecDecoder::Deliver(const AVFrame& frame) {
  rtc::scoped_refptr<I420Buffer> buffer = ToI420(frame);
  if (!buffer) return;
  // A picture whose number is unknown or too old takes the newest input's.
  int64_t number = frame.pts;
  // With next_input_ at 100, numbers 36 to 99 are accepted; the slot of 35 has been reused by 99,
  // so 35 is replaced by 99.
  if (number == AV_NOPTS_VALUE || number < 0 || number >= next_input_ ||
      next_input_ - number > static_cast<int64_t>(kInputInfoSlots)) {
    number = next_input_ - 1;
  }
  const InputInfo& info = inputs_[static_cast<size_t>(number) % kInputInfoSlots];
  VideoFrame picture(buffer, info.timestamp, 0, info.rotation);
  callback_->Decoded(picture);
}

rtc::scoped_refptr<I420Buffer> LibavcodecDecoder::ToI420(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return nullptr;
  if (IsI420Layout(frame.format)) {
    // The picture keeps a reference to the decoder's buffers, which the
    // decoder never writes again while it is held.
    AVFrame* held = av_frame_clone(&frame);
    // The clone holds its own references to the planes, so the unref in ReceivePictures does not
    // take them from the wrapped picture; the lambda frees the clone when the last user lets go.
    if (!held) return nullptr;
    return I420Buffer::Wrap(held->width, held->height, held->data[0], held->linesize[0],
                            held->data[1], held->linesize[1], held->data[2], held->linesize[2],
                            [held]() mutable { av_frame_free(&held); });
  }
  // 4:2:2, 4:4:4 and high bit depth profiles: converted to 8-bit 4:2:0.
  scaler_.reset(sws_getCachedContext(
      scaler_.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
      frame.width, frame.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  // sws_getCachedContext takes over the context given up by release(): it returns the same one
  // while size and format are unchanged, otherwise frees it and makes another. On failure scaler_
  // is therefore empty and this picture is dropped.
  if (!scaler_) {
    RTC_LOG_V(rtc::logicLogLevel())
        << this << ": no conversion from "
        << av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
    return nullptr;
  }
  rtc::scoped_refptr<I420Buffer> buffer = I420Buffer::Create(frame.width, frame.height);
  // swscale takes up to four planes; the fourth entry stays empty because I420 has three.
  uint8_t* planes[4] = {buffer->MutableDataY(), buffer->MutableDataU(), buffer->MutableDataV(),
                        nullptr};
  int strides[4] = {buffer->StrideY(), buffer->StrideU(), buffer->StrideV(), 0};
  sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  return buffer;
}

std::unique_ptr<VideoDecoder> H264Decoder::Create() {
  return std::make_unique<LibavcodecDecoder>(AV_CODEC_ID_H264);
}

// VP8 shares the whole class with H.264; only the codec id, and the name derived from it, differ.
std::unique_ptr<VideoDecoder> VP8Decoder::Create() {
  return std::make_unique<LibavcodecDecoder>(AV_CODEC_ID_VP8);
}

}  // namespace webrtc
