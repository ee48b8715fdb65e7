// What a video wrapper reports to its user.
#ifndef VIDEO_VIDEO_SINK_H_
#define VIDEO_VIDEO_SINK_H_

#include <string>

#include "zarvo/lumo/types.h"

// Implemented by the Client. Called on the room's SDK thread.
class IVideoSink {
 public:
  // A camera of another user appeared in the room.
  virtual void onCamera(const std::string& userName, const std::string& userId,
                        const std::string& deviceName, const std::string& deviceId) = 0;
  // The user's own camera was published.
  virtual void onLocalCamera(const std::string& userName, const std::string& userId,
                             const std::string& deviceName, const std::string& deviceId) = 0;
  // A remote camera reported by onCamera went away.
  virtual void onCameraRemoved(const std::string& deviceId) = 0;
  // The outcome of a subscription: 0, or the SDK's error code.
  virtual void onSubResult(int result, const std::string& deviceId) = 0;
  // A picture of a subscribed camera, valid during the call (only for a
  // user whose room hands pictures on).
  virtual void onFrame(const std::string& deviceId, const zarvo::lumo::EncodedVideoFrame& frame) {}
  // The user's camera could not be published (the service refused it, or
  // its media connection failed): the SDK's error code.
  virtual void onPublishFailed(int result) = 0;
  virtual ~IVideoSink() = default;
};

#endif  // VIDEO_VIDEO_SINK_H_
