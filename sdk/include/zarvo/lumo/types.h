// Records exchanged with the SDK: rooms, users, cameras and their options.
#ifndef ZARVO_LUMO_TYPES_H_
#define ZARVO_LUMO_TYPES_H_

#include <cstdint>
#include <string>

#include "codec_types/codec_types.h"
#include "zarvo/lumo/lumo_export.h"

namespace zarvo {
namespace lumo {

// Pixel formats of frames given to a FakeVideoCapturer: the four ASCII
// letters in little-endian byte order.
using FourCC = uint32_t;
inline constexpr FourCC kFourccI420 = 0x30323449;  // "I420"
inline constexpr FourCC kFourccH264 = 0x34363248;  // "H264"

// Bits of RoomInfo::flags.
inline constexpr uint8_t kRoomFlagLoadTest = 0x80;  // created by a load generator; stored

// A room as scheduled with ILumoEngine::scheduleRoom.
struct RoomInfo {
  std::string roomId;      // assigned by the service; ignored when scheduling
  std::string roomName;    // display name
  std::string roomNumber;  // the caller's own number for the room
  std::string password;    // join password; empty for none
  std::string externalId;  // an id unique on the caller's side
  std::string hostId;
  std::string hostPassword;
  std::string extend;     // free text kept with the room
  int32_t startTime = 0;  // seconds since the epoch; 0 = now
  int32_t duration = 0;   // minutes; 0 = unlimited
  int32_t roomMode = 0;
  int32_t maxAttendee = 0;  // above 0: joins beyond this many users fail
  int32_t maxAudio = 0;     // stored
  int32_t maxVideo = 0;     // stored
  uint8_t roomType = 0;
  uint8_t locked = 0;
  uint8_t muted = 0;
  uint8_t flags = 0;  // kRoomFlag... bits
  uint8_t reserved = 0;
  uint8_t autoCloudRecord = 0;  // stored
  int32_t reserved2 = 0;
};

// A user joining a room (IRoom::join).
struct User {
  std::string userId;
  int32_t role = 0;
  std::string userName;
  std::string userData;
  std::string extend;
  int32_t terminalType = 0;
};

// Connection states reported through IRoom::IListener::onConnectionStatus.
enum ConnectionStatus : int {
  kConnectionConnected = 0,
  kConnectionReconnecting = 1,
  kConnectionReconnected = 2,
  kConnectionGivenUp = 3,  // the user is out of the room; the handle stays valid until release()
};

// Camera states reported through IMVideo::IListener::onCameraStatusNotify.
enum DeviceStatus : int {
  kDeviceLost = 0,  // the camera's owner is gone without unpublishing: treat as unpublished
  kDeviceAvailable = 1,
  kDeviceMuted = 2,
  kDeviceUnmuted = 3,
};

// Streams of one camera; the embedded service carries the main stream.
enum StreamType : int {
  kStreamMain = 0,
  kStreamSub = 1,
  kStreamThird = 2,
  kStreamTypeCount = 3,
};

struct CameraCapability {
  int32_t width = 0;
  int32_t height = 0;
  int32_t maxFPS = 0;
  int32_t expectedDelay = 0;
  int32_t rawType = 0;
  int32_t codecType = 0;
  bool interlaced = false;
};

struct VideoDeviceOptions {
  int32_t rotation = 0;  // degrees
  bool mirror = false;
  bool denoise = false;
  int32_t preferredFps = 0;  // 0 = from the capability
};

// Per-stream settings of a published camera.
class LUMO_EXPORT PublishVideoOptions {
 public:
  PublishVideoOptions();
  // Sets the capability and codec of one stream and marks it enabled.
  // Returns false for a stream type out of range.
  bool setStreamOptions(StreamType type, const CameraCapability& capability, VideoCodec codec);
  // codec_default for a stream that was never set.
  VideoCodec getStreamCodec(StreamType type) const;
  CameraCapability getStreamCapability(StreamType type) const;
  bool isStreamEnabled(StreamType type) const;

 private:
  struct Stream {
    bool enabled = false;
    CameraCapability capability;
    VideoCodec codec = codec_default;
  };
  Stream streams_[kStreamTypeCount];
};

// A camera. When published, id is the caller's camera id; in notifications
// (IMVideo::IListener) id is the device id the service gave it, unique in
// the room ("<user id>_<camera id>"), which is what subscribe() and the
// other per-device calls take.
struct Camera {
  std::string id;
  std::string name;
  int32_t type = 0;
  int32_t status = 0;
  std::string description;  // free text, for example {"video_name":"..."}
  VideoDeviceOptions deviceOptions;
  PublishVideoOptions publishOptions;
  int32_t reserved = 0;
};

// One encoded picture received by a subscriber (IMVideo::IListener::
// onCameraDataNotify): an Annex-B H.264 access unit, valid during the call.
struct EncodedVideoFrame {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t timestampMs = 0;  // the publisher's capture timestamp
  bool keyFrame = false;
  VideoCodec codec = codec_h264;
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_TYPES_H_
