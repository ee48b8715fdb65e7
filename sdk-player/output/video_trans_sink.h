// Returns the video transcoder's output to its player. The transcoder calls
// it on its own threads.
#ifndef CLIPDECK_SDK_PLAYER_VIDEO_TRANS_SINK_H_
#define CLIPDECK_SDK_PLAYER_VIDEO_TRANS_SINK_H_

#include "mediautil/frame_transport.h"

class CMfs2Player;

class VideoTransSink : public EncodedFrameTransport {
 public:
  // p outlives the sink: the player destroys the transcoder, then the sink.
  explicit VideoTransSink(CMfs2Player* p) : p_(p) {}

  void frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len, int width,
                      int height, int rotation, long long timestamp, bool isKeyFrame,
                      uint8_t temporalId) override;

  // The player whose transcoded video the calling thread is delivering, or
  // null.
  static const CMfs2Player* deliveringPlayer();

 private:
  CMfs2Player* const p_;
};

#endif  // CLIPDECK_SDK_PLAYER_VIDEO_TRANS_SINK_H_
