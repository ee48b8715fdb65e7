// The video module of one user's room: publishing the user's camera,
// subscribing to others, the queue of remote cameras and the publishing
// bit rate.
//
// Threads: init, uninit, pub and sub are called by the owning Client, one
// at a time. The SDK callbacks arrive on the room's SDK thread.
// SetVideoBitrate runs on the video reader thread. One mutex guards the
// published stream ids, the applied range and the camera queue; no SDK
// call is made while it is held.
#ifndef VIDEO_VIDEO_H_
#define VIDEO_VIDEO_H_

#include <zarvo/lumo/capturer.h>
#include <zarvo/lumo/room.h>
#include <zarvo/lumo/video.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"
#include "video/video_sink.h"

class Room;

// One remote camera of the room.
struct VideoInfo {
  std::string userName;
  std::string userId;
  std::string deviceName;
  std::string deviceId;
  zarvo::lumo::VideoCodec codec = zarvo::lumo::codec_default;
  // Size and frame rate the owner announced for the main stream.
  zarvo::lumo::CameraCapability capability;
};

// A publishing bit-rate range in bit/s.
struct BitrateRange {
  int minBps = 0;
  int maxBps = 0;
  bool operator==(const BitrateRange& other) const {
    return minBps == other.minBps && maxBps == other.maxBps;
  }
};

// The range for a frame size, or the configured one (kbit/s) when both
// configured values are non-zero.
BitrateRange bitrateRangeFor(int width, int height, int minKbps, int maxKbps);

class Video : public zarvo::lumo::IMVideo::IListener {
 public:
  Video(std::weak_ptr<Room> room, IVideoSink* sink, int minKbps, int maxKbps);

  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // Takes the module of the room handle and listens to it.
  bool init(zarvo::lumo::IRoom* handle);
  // Drops the subscriptions, unpublishes and detaches. False without a
  // module.
  bool uninit();
  bool sub(const std::string& deviceId);
  int pub(zarvo::lumo::Camera& camera, zarvo::lumo::FakeVideoCapturer* capturer);
  // Applies the bit-rate range chosen from the frame size to every stream
  // published so far, once: from the first frame after a successful
  // publication. True once the range is applied (by this call or before).
  bool SetVideoBitrate(int width, int height);

  // The range applied by SetVideoBitrate; zero until then.
  BitrateRange appliedBitrate() const;
  std::vector<std::string> streamIds() const;
  std::deque<VideoInfo> remoteCameras() const;

  // IMVideo::IListener
  void onCameraStatusNotify(zarvo::lumo::DeviceStatus status, const std::string& deviceId) override;
  void onPublishCameraNotify(const zarvo::lumo::Camera& camera) override;
  void onUnpublishCameraNotify(const zarvo::lumo::Camera& camera) override;
  void onSubscribeResult(int result, const std::string& deviceId) override;
  void onPublishLocalResult(int result, const std::string& streamId) override;
  // Pictures of subscribed cameras (only while the room hands them on).
  void onCameraDataNotify(const std::string& deviceId,
                          const zarvo::lumo::EncodedVideoFrame& frame) override;

 private:
  void removeRemoteCamera(const std::string& deviceId);

  // Read by the callbacks; written by init (again on every join retry) and
  // uninit.
  std::atomic<zarvo::lumo::IMVideo*> m_module{nullptr};
  std::weak_ptr<Room> m_room;
  std::string m_previewId;
  IVideoSink* m_sink;
  int m_minKbps;
  int m_maxKbps;

  // Set once the range is applied: every later frame only reads it.
  std::atomic<bool> m_bitrateSet{false};

  mutable rtc::Mutex m_mutex;
  std::deque<VideoInfo> m_remoteCameras GUARDED_BY(m_mutex);
  std::vector<std::string> m_streamIds GUARDED_BY(m_mutex);
  BitrateRange m_applied GUARDED_BY(m_mutex);
};

#endif  // VIDEO_VIDEO_H_
