// The video module of one room handle.
#ifndef ZARVO_LUMO_VIDEO_H_
#define ZARVO_LUMO_VIDEO_H_

#include <string>

#include "zarvo/lumo/lumo_export.h"
#include "zarvo/lumo/types.h"

namespace zarvo {
namespace lumo {

class FakeVideoCapturer;
class IRoom;

class LUMO_EXPORT IMVideo {
 public:
  class LUMO_EXPORT IListener {
   public:
    // kDeviceLost: the camera's owner went away without unpublishing it.
    virtual void onCameraStatusNotify(DeviceStatus status, const std::string& deviceId) {}
    // A reassembled picture of a subscribed camera (not sent when the room
    // option kRoomOptionDropVideoData is on).
    virtual void onCameraDataNotify(const std::string& deviceId, const EncodedVideoFrame& frame) {}
    // A camera was published in the room; also sent for the user's own
    // camera (isLocalCamera) and, on join, for cameras published earlier.
    virtual void onPublishCameraNotify(const Camera& camera) {}
    virtual void onUnpublishCameraNotify(const Camera& camera) {}
    virtual void onSubscribeResult(int result, const std::string& deviceId) {}
    virtual void onUnsubscribeResult(int result, const std::string& deviceId) {}
    // Outcome of publishLocalCamera: 0 with the stream id, or an error.
    virtual void onPublishLocalResult(int result, const std::string& streamId) {}
    virtual void onUnpublishLocalResult(int result, const std::string& streamId) {}
    virtual ~IListener() = default;
  };

  // The module of a room handle (lives as long as the handle); null for null.
  static IMVideo* getVideo(IRoom* room);

  virtual int setListener(IListener* listener) = 0;

  // Publishes a camera fed by capturer (created with FakeVideoCapturer::
  // Create and kept alive by the caller until unpublished). The user must
  // have joined. 0 when asked (outcome onPublishLocalResult, then the
  // capturer's listener gets OnStart and frames are accepted);
  // kLumoErrNotJoined, kLumoErrInvalidArgument, kLumoErrAlreadyPublished at once.
  virtual int publishLocalCamera(Camera& camera, FakeVideoCapturer* capturer) = 0;
  // deviceId as reported in onPublishCameraNotify.
  virtual int unpublishLocalCamera(const std::string& deviceId) = 0;
  // 0 when asked (outcome onSubscribeResult); subscribing twice is allowed
  // and has no further effect.
  virtual int subscribe(const std::string& deviceId) = 0;
  virtual int unsubscribe(const std::string& deviceId) = 0;
  // Bit-rate range of one published stream, in bit/s (stored, reported in
  // the SDK log).
  virtual int setVideoBitrate(const std::string& streamId, int minBps, int maxBps) = 0;

  // True for a camera of this user.
  virtual bool isLocalCamera(const Camera& camera) = 0;
  // Owner of a device in this room ("" when unknown).
  virtual std::string getOwnerId(const std::string& deviceId) = 0;
  virtual std::string getOwnerName(const std::string& deviceId) = 0;

  // Tear-down, in this order: every subscription is dropped; every camera
  // of this user is unpublished; the local preview (the embedded service
  // has none: any id is accepted) is stopped.
  virtual int unsubscribeAll() = 0;
  virtual int unpublishAll() = 0;
  virtual int stopPreview(const std::string& previewId) = 0;

 protected:
  virtual ~IMVideo() = default;
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_VIDEO_H_
