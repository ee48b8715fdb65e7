#include "video_trans_sink.h"

namespace {
thread_local const TranscodedVideoReceiver* t_delivering = nullptr;
}  // namespace

void VideoTransSink::frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len,
                                    int width, int height, int rotation, long long timestamp,
                                    bool isKeyFrame, uint8_t temporalId) {
  if (!data || len <= 0) return;
  const TranscodedVideoReceiver* outer = t_delivering;
  t_delivering = receiver_;
  receiver_->onTranscodedVideo(static_cast<uint32_t>(timestamp), data, static_cast<uint32_t>(len),
                               static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               rotation, isKeyFrame, temporalId);
  t_delivering = outer;
}

const TranscodedVideoReceiver* VideoTransSink::deliveringReceiver() { return t_delivering; }
