/*
 * Decodes H.264 with OpenH264 and passes each finished picture to the registered callback before
 * Decode returns. InitDecode replaces any earlier decoder with a new one held in decoder_, and
 * Decode refuses to run without it or without a callback. Release drops the decoder but leaves the
 * callback registered.
 */
#include "openh264_decoder.h"

#include <cstring>

#include "modules/video_coding/codecs/h264.h"
#include "rtc_base/logging.h"

namespace webrtc {

// Uninitialize has to come first, while the object still exists. This also runs for a decoder
// whose Initialize failed.
void OpenH264Decoder::DecoderDeleter::operator()(ISVCDecoder* decoder) const {
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
}

OpenH264Decoder::~OpenH264Decoder() { Release(); }

int32_t OpenH264Decoder::InitDecode(const VideoCodec*, int32_t) {
  Release();
  ISVCDecoder* raw = nullptr;
  if (WelsCreateDecoder(&raw) != 0 || !raw) return WEBRTC_VIDEO_CODEC_ERROR;
  // Owned from here on, so the failure path below needs only a reset.
  decoder_.reset(raw);
  SDecodingParam params;
  std::memset(&params, 0, sizeof(params));
  params.eEcActiveIdc = ERROR_CON_DISABLE;  // a damaged frame gives no picture
  params.sVideoProperty.size = sizeof(params.sVideoProperty);
  params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  if (decoder_->Initialize(&params) != 0) {
    RTC_LOG(LS_ERROR) << this << ": openh264 decoder Initialize failed";
    decoder_.reset();
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264Decoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264Decoder::Release() {
  decoder_.reset();
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264Decoder::Decode(const EncodedImage& input, bool, const RTPFragmentationHeader*,
                                const CodecSpecificInfo*, int64_t) {
  if (!decoder_ || !callback_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  // Empty input is an error here, whereas LibvpxDecoder accepts it as a drain.
  if (!input._buffer || input._length == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof(info));
  DECODING_STATE state =
      decoder_->DecodeFrameNoDelay(input._buffer, static_cast<int>(input._length), planes, &info);
  if (state != dsErrorFree) {
    RTC_LOG_V(rtc::logicLogLevel()) << this << ": openh264 decode state " << state;
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (info.iBufferStatus != 1) return WEBRTC_VIDEO_CODEC_OK;  // no picture yet
  const SSysMEMBuffer& sys = info.UsrData.sSystemBuffer;
  // The planes are the decoder's own memory, which later decoding overwrites, hence the copy.
  // OpenH264 gives two strides, one for luma and one shared by both chroma planes.
  rtc::scoped_refptr<I420Buffer> buffer =
      I420Buffer::Copy(sys.iWidth, sys.iHeight, planes[0], sys.iStride[0], planes[1],
                       sys.iStride[1], planes[2], sys.iStride[1]);
  VideoFrame frame(buffer, input._timeStamp, 0, input.rotation_);
  callback_->Decoded(frame);
  return WEBRTC_VIDEO_CODEC_OK;
}

std::unique_ptr<VideoDecoder> H264Decoder::Create() { return std::make_unique<OpenH264Decoder>(); }

}  // namespace webrtc
