// Hands the video transcoder's output to a receiver (the player's output
// path, which owns the sink). The transcoder calls it on its own threads.
#ifndef CLIPDECK_SDK_PLAYER_VIDEO_TRANS_SINK_H_
#define CLIPDECK_SDK_PLAYER_VIDEO_TRANS_SINK_H_

#include <cstdint>

#include "mediautil/frame_transport.h"

// Where transcoded video goes; data is valid during the call only.
class TranscodedVideoReceiver {
 public:
  virtual void onTranscodedVideo(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width,
                                 uint32_t height, int rotation, bool isKeyFrame,
                                 uint8_t temporalId) = 0;

 protected:
  ~TranscodedVideoReceiver() = default;
};

class VideoTransSink : public EncodedFrameTransport {
 public:
  // receiver outlives the sink: its owner destroys the transcoder, then the
  // sink.
  explicit VideoTransSink(TranscodedVideoReceiver* receiver) : receiver_(receiver) {}

  void frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len, int width,
                      int height, int rotation, long long timestamp, bool isKeyFrame,
                      uint8_t temporalId) override;

  // The receiver the calling thread is delivering transcoded video to, or
  // null.
  static const TranscodedVideoReceiver* deliveringReceiver();

 private:
  TranscodedVideoReceiver* const receiver_;
};

#endif  // CLIPDECK_SDK_PLAYER_VIDEO_TRANS_SINK_H_
