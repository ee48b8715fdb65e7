#include "video_trans_sink.h"

#include "player/mfs2player.h"

namespace {
thread_local const CMfs2Player* t_delivering = nullptr;
}  // namespace

void VideoTransSink::frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len,
                                    int width, int height, int rotation, long long timestamp,
                                    bool isKeyFrame, uint8_t temporalId) {
  if (!data || len <= 0) return;
  const CMfs2Player* outer = t_delivering;
  t_delivering = p_;
  p_->do_cb_v(static_cast<uint32_t>(timestamp), data, static_cast<uint32_t>(len),
              static_cast<uint32_t>(width), static_cast<uint32_t>(height), rotation, isKeyFrame,
              temporalId);
  t_delivering = outer;
}

const CMfs2Player* VideoTransSink::deliveringPlayer() { return t_delivering; }
