/*
 * Passes publish and subscribe requests to the SDK module of one room, and turns the module's
 * callbacks into IVideoSink reports and two lists: published stream ids and remote cameras. init
 * must come first, since sub, pub and uninit report failure while there is no module. A stream id
 * arrives through onPublishLocalResult, and only then can SetVideoBitrate settle on a range and
 * send it. The sink is called without m_mutex held, so it may call back into readers such as
 * remoteCameras().
 */
#include "video/video.h"

#include <zarvo/lumo/errors.h>

#include <algorithm>

using zarvo::lumo::Camera;

// One configured value alone is ignored: 300 and 0 at width 1280 still give 1000000 to 2000000.
// Otherwise the width picks the band and the height only has to be positive. The tests run in
// ascending order, so each needs just its upper bound, and that bound belongs to the next band:
// 639 gives 250000 to 500000, 640 gives 500000 for both.
BitrateRange bitrateRangeFor(int width, int height, int minKbps, int maxKbps) {
  if (minKbps != 0 && maxKbps != 0) return {minKbps * 1000, maxKbps * 1000};
  if (width <= 0 || height <= 0) return {5000000, 8000000};
  if (width < 640) return {250000, 500000};
  if (width < 1280) return {500000, 500000};
  if (width < 1908) return {1000000, 2000000};
  if (width < 1920) return {5000000, 8000000};
  if (width < 3840) return {8000000, 16000000};
  return {5000000, 8000000};
}

Video::Video(std::weak_ptr<Room> room, IVideoSink* sink, int minKbps, int maxKbps)
    : m_room(std::move(room)), m_sink(sink), m_minKbps(minKbps), m_maxKbps(maxKbps) {}

bool Video::init(zarvo::lumo::IRoom* handle) {
  zarvo::lumo::IMVideo* module = zarvo::lumo::IMVideo::getVideo(handle);
  // Stored before the listener is set, because callbacks can arrive from then on and they read
  // m_module.
  m_module = module;
  if (module != nullptr) module->setListener(this);
  return true;
}

bool Video::uninit() {
  zarvo::lumo::IMVideo* module = m_module;
  if (module == nullptr) return false;
  // The listener is still attached during these calls, so callbacks they cause can find the
  // module; m_module is cleared last for that reason.
  module->unsubscribeAll();
  module->unpublishAll();
  module->stopPreview(m_previewId);
  m_previewId.clear();
  // Once detached, no callback reads the module any more.
  module->setListener(nullptr);
  m_module = nullptr;
  return true;
}

bool Video::sub(const std::string& deviceId) {
  zarvo::lumo::IMVideo* module = m_module;
  return module != nullptr && module->subscribe(deviceId) == 0;
}

int Video::pub(Camera& camera, zarvo::lumo::FakeVideoCapturer* capturer) {
  zarvo::lumo::IMVideo* module = m_module;
  if (module == nullptr) return zarvo::lumo::kLumoErrNotJoined;
  return module->publishLocalCamera(camera, capturer);
}

bool Video::SetVideoBitrate(int width, int height) {
  // Called for every frame; after the first publication it is a single load.
  if (m_bitrateSet.load(std::memory_order_acquire)) return true;
  std::vector<std::string> ids;
  BitrateRange range;
  zarvo::lumo::IMVideo* module = m_module;
  if (module == nullptr) return false;
  {
    rtc::MutexLock lock(&m_mutex);
    // Checked again under the lock, since two callers can both get past the first load.
    if (m_bitrateSet.load(std::memory_order_relaxed)) return true;
    // False leaves the flag unset, so a later frame tries again once a stream id has arrived.
    if (m_streamIds.empty()) return false;
    range = bitrateRangeFor(width, height, m_minKbps, m_maxKbps);
    ids = m_streamIds;
    // Set before the lock is released, so only one caller reaches the loop below. That loop works
    // on the copied ids because the SDK must not be called under the lock.
    m_bitrateSet.store(true, std::memory_order_release);
    m_applied = range;
  }
  for (const std::string& id : ids) module->setVideoBitrate(id, range.minBps, range.maxBps);
  return true;
}

BitrateRange Video::appliedBitrate() const {
  rtc::MutexLock lock(&m_mutex);
  return m_applied;
}

std::vector<std::string> Video::streamIds() const {
  rtc::MutexLock lock(&m_mutex);
  return m_streamIds;
}

std::deque<VideoInfo> Video::remoteCameras() const {
  rtc::MutexLock lock(&m_mutex);
  return m_remoteCameras;
}

void Video::onCameraStatusNotify(zarvo::lumo::DeviceStatus status, const std::string& deviceId) {
  if (status == zarvo::lumo::kDeviceLost) removeRemoteCamera(deviceId);
}

void Video::onPublishCameraNotify(const Camera& camera) {
  VideoInfo info;
  info.deviceId = camera.id;
  info.deviceName = camera.name;
  zarvo::lumo::IMVideo* module = m_module;
  if (module == nullptr) return;
  info.userId = module->getOwnerId(info.deviceId);
  info.userName = module->getOwnerName(info.deviceId);
  info.codec = camera.publishOptions.getStreamCodec(zarvo::lumo::kStreamMain);
  info.capability = camera.publishOptions.getStreamCapability(zarvo::lumo::kStreamMain);
  // The user's own camera is reported but never queued, which is why onUnpublishCameraNotify
  // ignores local cameras.
  if (module->isLocalCamera(camera)) {
    m_sink->onLocalCamera(info.userName, info.userId, info.deviceName, info.deviceId);
    return;
  }
  {
    rtc::MutexLock lock(&m_mutex);
    // Queued before the sink hears of it, so a sink that calls remoteCameras() from onCamera finds
    // the entry.
    m_remoteCameras.push_back(info);
  }
  m_sink->onCamera(info.userName, info.userId, info.deviceName, info.deviceId);
}

void Video::onUnpublishCameraNotify(const Camera& camera) {
  zarvo::lumo::IMVideo* module = m_module;
  if (module == nullptr || module->isLocalCamera(camera)) return;
  removeRemoteCamera(camera.id);
}

// Reached both when a device is lost and when its owner unpublishes it. The call that erases the
// entry reports the removal; a second call for the same entry, or one for an id never queued,
// finds nothing and stays silent.
void Video::removeRemoteCamera(const std::string& deviceId) {
  {
    rtc::MutexLock lock(&m_mutex);
    auto it = std::find_if(m_remoteCameras.begin(), m_remoteCameras.end(),
                           [&](const VideoInfo& info) { return info.deviceId == deviceId; });
    if (it == m_remoteCameras.end()) return;
    m_remoteCameras.erase(it);
  }
  m_sink->onCameraRemoved(deviceId);
}

void Video::onSubscribeResult(int result, const std::string& deviceId) {
  m_sink->onSubResult(result, deviceId);
}

void Video::onCameraDataNotify(const std::string& deviceId,
                               const zarvo::lumo::EncodedVideoFrame& frame) {
  m_sink->onFrame(deviceId, frame);
}

void Video::onPublishLocalResult(int result, const std::string& streamId) {
  // A failed publication stores no id, so it gives SetVideoBitrate nothing to apply.
  if (result != 0) return m_sink->onPublishFailed(result);
  rtc::MutexLock lock(&m_mutex);
  m_streamIds.push_back(streamId);
}
