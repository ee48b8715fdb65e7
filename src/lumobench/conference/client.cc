/*
 * Plays one user of a conference: joins a room, publishes audio and video through fake capturers,
 * subscribes to other cameras and reports statistics. goJoin builds the room with its audio and
 * video parts; the outcome arrives in onJoinResult, which sets m_joined, and until then
 * importStart and the input methods refuse work. Accepted frames pass through the importers to the
 * capturers. Callbacks and readers share the budget, the subscriptions and a few strings under
 * m_stateMutex. getStatate takes a snapshot of the statistics, which getStateInfo and
 * statsReading(true) then use.
 */
#include "lumobench/conference/client.h"

#include <glog/logging.h>

#include <cstdio>

#include "engine/engine.h"
#include "lumobench/config/system.h"
#include "lumobench/media/published_video.h"
#include "lumobench/stats/drop_counts.h"
#include "lumobench/stats/join_times.h"
#include "lumobench/stats/run_counters.h"

using zarvo::lumo::FakeAudioCapturer;
using zarvo::lumo::FakeVideoCapturer;

namespace {

struct CaptureSize {
  int width;
  int height;
};

// Capture sizes indexed by BM::VideoQuality.
constexpr CaptureSize s_videocaps[] = {{1920, 1080}, {1280, 720}, {640, 480}, {320, 240}};
constexpr int kCaptureFps = 20;
// The I420 importer is built for the largest capture size, whatever the
// quality.
constexpr unsigned int kImporterWidth = 1920;
constexpr unsigned int kImporterHeight = 1080;

// A value outside the table falls back to kMiddle, so the index stays within s_videocaps: -1 gives
// 640x480, the same as kMiddle itself.
CaptureSize captureSize(BM::VideoQuality quality) {
  int level = static_cast<int>(quality);
  if (level < 0 || level > BM::kLow) level = BM::kMiddle;
  return s_videocaps[level];
}

}  // namespace

// One pointer for all clients of the process. startAudio notes the shared capturer here so that
// releaseFakeAudio can destroy it once, whichever clients used it.
std::atomic<FakeAudioCapturer*> Client::m_fakeAudio{nullptr};

// Stores the configuration and logs it; nothing touches the engine before goJoin. `subCount`
// becomes the starting budget, which onCamera then counts down, while the statistics frequency is
// accepted but ignored.
Client::Client(IClientOwner& owner, unsigned int index, std::string roomId,
               unsigned int /*statfreq*/, BM::VideoQuality quality, const BM::UserCfg& cfg,
               bool willPub, bool willSub, bool autoSubAudio, int subCount, bool usedtls,
               bool dropData, bool avcMode, int minBitrateKbps, int maxBitrateKbps)
    : m_owner(owner),
      m_id(index),
      m_pubVideo(cfg.pubvideo),
      m_willPub(willPub),
      m_roomId(std::move(roomId)),
      m_quality(quality),
      m_pubAudio(cfg.pubaudio),
      m_subVideo(cfg.subvideo),
      m_userId(cfg.userid),
      m_userName(cfg.username),
      m_willSub(willSub),
      m_autoSubAudio(autoSubAudio),
      m_usedtls(usedtls),
      m_dropData(dropData),
      m_IsAvcMod(avcMode),
      m_min_bitrate(minBitrateKbps),
      m_max_bitrate(maxBitrateKbps),
      m_subBudget(subCount) {
  LOG(INFO) << "[Clinet ] " << m_id << " room=" << m_roomId << " pubaudio=" << m_pubAudio
            << " pubvideo=" << m_pubVideo << " subvideo=" << m_subVideo << ",willpub=" << m_willPub
            << ",willsub=" << m_willSub << ",m_usedtls=" << m_usedtls
            << ",m_IsAvcMod=" << m_IsAvcMod << ",m_min_bitrate=" << m_min_bitrate
            << ",m_max_bitrate" << m_max_bitrate;
}

// Stops without a prior stopClient being needed. After an earlier one, importStop finds the
// importers and the capturer pointer already empty and has nothing more to release.
Client::~Client() {
  std::puts("Client::~Client()\r");
  LOG(INFO) << "~Client ";
  stopClient(false);
}

// Differs from shortPrefix by the space after the bracket: "[Clinet ] room:1" here, "[Clinet
// ]room:1" there. The unit tests compare whole log texts, so the two can't be merged without
// changing them.
std::string Client::prefix() const { return "[Clinet ] " + m_roomId + ":" + std::to_string(m_id); }

std::string Client::shortPrefix() const {
  return "[Clinet ]" + m_roomId + ":" + std::to_string(m_id);
}

// Returns true once the request has been made, which says nothing about its success; that is
// reported to onJoinResult. Each call replaces the room, audio and video objects with new ones,
// whereas reJoin keeps them.
bool Client::goJoin() {
  LOG(INFO) << "[Clinet ]Client " << m_roomId << ":" << m_id << " joining " << m_roomId;
  // take() stands last in the condition, so it is not called for a client that subscribes to no
  // video or that already has its decode check.
  if (subscribesVideo() && !m_decodeCheck && DecodeCheck::take()) {
    m_decodeCheck = std::make_unique<DecodeCheck>();
    LOG(INFO) << shortPrefix() << " decodes the video it receives (decode check)";
  }
  m_room = std::make_shared<Room>(this, m_roomId, m_userId, m_userName, m_autoSubAudio, m_usedtls);
  m_audio = std::make_shared<Audio>(m_room);
  m_video = std::make_shared<Video>(m_room, this, m_min_bitrate, m_max_bitrate);
  // The new Video object has no bitrate range yet, so the next frame has to apply it again.
  m_bitrateApplied = false;
  m_room->init(m_audio, m_video);
  // Stamped before join() so that the time is in place when the result arrives and covers the
  // whole request.
  m_joinRequested = std::chrono::steady_clock::now();
  m_room->join();
  if (m_room->hasHandle()) m_room->dontDecode(dropsData());
  return true;
}

// Asks the existing room to join again and uses up one attempt per call, even if there is no room.
// Zero means that an attempt was left, not that the join succeeded; kRejoinExhausted tells the
// caller to give up.
int Client::reJoin() {
  if (m_rejoinLeft > 0) {
    if (m_room) {
      // Restarts the clock, so the join time logged on success covers this attempt and not the
      // failed ones before it.
      m_joinRequested = std::chrono::steady_clock::now();
      m_room->join();
      m_room->dontDecode(dropsData());
    }
    --m_rejoinLeft;
    return 0;
  }
  LOG(INFO) << "[Clinet ]Client roomid:id:uid:" << m_roomId << "," << m_id << "," << m_userId
            << " rejoin 3 times,but still failed ,do not try again. ";
  return kRejoinExhausted;
}

void Client::onJoinResult(int result) {
  if (result != 0) {
    LOG(WARNING) << shortPrefix() << " join " << m_roomId << " failed (" << result << " : "
                 << Engine::getErrorMessage(result) << ")";
  } else {
    const auto now = std::chrono::steady_clock::now();
    // Failed joins are not recorded, so the join times describe successful attempts alone.
    JoinTimes::process().record(m_joinRequested, now);
    LOG(INFO) << prefix() << " join " << m_roomId << " success";
    LOG(INFO) << prefix() << " join took "
              << std::chrono::duration<double, std::milli>(now - m_joinRequested).count() << " ms";
    m_joined = true;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_joinedRoomId = m_roomId;
    m_joinTime = System::getCurtime();
  }
  // Both outcomes reach the owner. The lock has ended with the block above, so the owner may call
  // joinTime() or subscribed() from here without blocking on m_stateMutex.
  m_owner.CallBackClientJoinStatus(m_id, m_userId, result);
}

// Only a connection that was given up ends the user. While reconnecting, m_joined stays true, so
// the input methods go on accepting frames and the owner is not told.
void Client::onStatus(zarvo::lumo::ConnectionStatus status) {
  switch (status) {
    case zarvo::lumo::kConnectionGivenUp:
      LOG(ERROR) << prefix() << " disconnected from mcu, quiting uid=" << m_userId;
      // Counted and marked as left before the owner is called, since there is no client to do it
      // on afterwards.
      RunCounters::process().dropped();
      m_joined = false;
      // Destroys this client: nothing of it may be touched afterwards.
      m_owner.onClientLeave(m_id);
      return;
    case zarvo::lumo::kConnectionReconnecting:
      LOG(WARNING) << prefix() << " disconnected from mcu, reconnecting uid=" << m_userId;
      RunCounters::process().reconnecting();
      return;
    default:
      LOG(INFO) << prefix() << " status=" << static_cast<int>(status);
      return;
  }
}

// Needs a successful join. True means that the media input runs, be it started now or by an
// earlier call; false leaves it unstarted, and the caller may try again.
bool Client::importStart() {
  if (!m_joined) {
    LOG(WARNING) << prefix() << ",uid=" << m_userId << "  not join.";
    return false;
  }
  if (m_importing) {
    LOG(WARNING) << "[Clinet ]  is import started.";
    return true;
  }
  LOG(INFO) << prefix() << ",uid=" << m_userId << " publish now";
  if (m_pubAudio) startAudio();
  bool publishesVideo = m_pubVideo && m_willPub;
  // Leaves before m_importing is set, so a later call tries to publish again instead of stopping
  // at the "is import started" check. Audio has been started by then and is started anew on that
  // call.
  if (publishesVideo && !startVideo()) return false;
  m_room->enableStats(true);
  // Merely logs that the user neither publishes nor subscribes. Its media input still counts as
  // started.
  if (!publishesVideo && !m_willSub && !m_pubAudio && subBudget() <= 0) {
    LOG(INFO) << "[clinet] -------------do not state..id:uid = " << m_id << "," << m_userId;
  }
  m_importing = true;
  return true;
}

// The capturer comes from Instance() and is shared between clients, so this client keeps a plain
// pointer and doesn't own it. The importer, which feeds it, belongs to this client.
void Client::startAudio() {
  FakeAudioCapturer* capturer = FakeAudioCapturer::Instance();
  m_audioCapturer = capturer;
  capturer->setCapturing(true);
  m_audio->open();
  m_fakeAudio = capturer;
  m_pcmImporter = std::make_unique<PcmImporter>(capturer);
  LOG(INFO) << prefix() << " publishing audio";
}

// Unlike audio, each client creates its own video capturer and has to destroy it: here if the
// publication is refused, otherwise in importStop.
bool Client::startVideo() {
  FakeVideoCapturer* capturer = FakeVideoCapturer::Create(this, zarvo::lumo::kFourccH264, false);
  zarvo::lumo::Camera camera;
  camera.id = "videocam-" + std::to_string(m_id);
  camera.name = "camname-" + std::to_string(m_id);
  CaptureSize size = captureSize(m_quality);
  zarvo::lumo::CameraCapability capability;
  capability.width = size.width;
  capability.height = size.height;
  capability.maxFPS = kCaptureFps;
  // Client 1 in room "r" gets the camera id "videocam-1" and the stream name "r-videocam-1". The
  // room id keeps names apart between rooms, where client numbers may repeat.
  m_pubStreamName = m_roomId + "-" + camera.id;
  camera.description = "{\"video_name\":\"" + m_pubStreamName + "\"}";
  camera.publishOptions.setStreamOptions(zarvo::lumo::kStreamMain, capability,
                                         zarvo::lumo::codec_h264);
  // Zero means that the request was accepted. A refusal that comes later is reported to
  // onPublishFailed, which counts it in the same way.
  int result = m_video->pub(camera, capturer);
  if (result != 0) {
    LOG(ERROR) << shortPrefix() << " publish video error (" << result << " : "
               << Engine::getErrorMessage(result) << ")";
    RunCounters::process().publishRefused();
    // Nothing is published under this name, and nobody else holds the
    // capturer.
    m_pubStreamName.clear();
    FakeVideoCapturer::Destroy(capturer);
    return false;
  }
  if (m_videoCapturer != nullptr) FakeVideoCapturer::Destroy(m_videoCapturer);
  m_videoCapturer = capturer;
  m_i420Importer.emplace(capturer, kImporterWidth, kImporterHeight);
  LOG(INFO) << shortPrefix() << ",uid=" << m_userId << " publishing video"
            << ",description=" << camera.description;
  return true;
}

// The order matters: m_joined is cleared first so that new frames are turned away, then the room
// is left, and only then are the importers and the capturer it published from released.
bool Client::stopClient(bool close) {
  m_pubStreamName.clear();
  std::puts(" Client::stopClient()\r");
  LOG(INFO) << prefix() << " stop";
  m_joined = false;
  if (m_room) m_room->uninit(close);
  std::puts(" Client::stopClient() end\r");
  importStop();
  return true;
}

// Each importer goes before the capturer it was built with, as it would otherwise hold a pointer
// to a destroyed object. The numbered console lines are compared word for word by a unit test.
bool Client::importStop() {
  std::puts(" Client::importStop()\r");
  std::puts(" Client::importStop()11111\r");
  m_pcmImporter.reset();
  std::puts(" Client::importStop()22222 \r");
  // Only the pointer is dropped: other clients may still feed the shared capturer, which
  // releaseFakeAudio destroys.
  m_audioCapturer = nullptr;
  // fputs, because puts would add a line feed after the trailing space. That space ends up at the
  // start of the next line, which therefore begins with two.
  std::fputs(" Client::importStop()3333\r\n ", stdout);
  m_i420Importer.reset();
  std::puts(" Client::importStop()4444\r");
  if (m_videoCapturer != nullptr) {
    FakeVideoCapturer::Destroy(m_videoCapturer);
    m_videoCapturer = nullptr;
  }
  std::puts(" Client::importStop()5555\r");
  std::puts(" Client::importStop()6666\r");
  return true;
}

// The result tells whether the user is joined, not whether the frame was used: a joined user who
// doesn't publish, or has no importer yet, returns true and drops it.
bool Client::inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width, int height,
                             const unsigned char* data, unsigned long length, int rotation,
                             bool keyFrame) {
  if (!m_joined) return false;
  if (m_video && !m_bitrateApplied.load(std::memory_order_relaxed)) {
    // Stores the result rather than plain true, so the range is tried again on every frame until
    // SetVideoBitrate succeeds, and then left alone whatever size later frames have. Relaxed order
    // will do, as the flag guards no other data.
    m_bitrateApplied.store(m_video->SetVideoBitrate(width, height), std::memory_order_relaxed);
  }
  if (m_pubVideo && m_willPub && m_i420Importer) {
    // A negative value means that no frame has been passed on yet. The total of fed bytes is noted
    // once, before the first frame goes to the importer.
    if (m_videoFeedStart.load(std::memory_order_relaxed) < 0) {
      m_videoFeedStart = published_video::fedBytes().load();
    }
    m_i420Importer->inputVideoFrame(timestamp, fourcc, width, height, data, length, rotation,
                                    keyFrame);
  }
  return true;
}

// Stricter than the video side: a user who doesn't publish audio gets false even when joined.
bool Client::inputAudioFrame(unsigned long timestamp, int sampleRate, int channels,
                             const unsigned char* data, unsigned long length) {
  if (!m_joined || !m_pubAudio || !m_pcmImporter) return false;
  return m_pcmImporter->inputAudioFrame(timestamp, sampleRate, channels, data, length);
}

// In AVC mode the mixer's camera alone is subscribed to; otherwise the mixer is skipped and two
// independent rules apply. m_willSub takes every camera without touching the budget, and the
// budget takes cameras until it is used up. With both in force, the same camera is subscribed to
// twice.
void Client::onCamera(const std::string& userName, const std::string& userId,
                      const std::string& deviceName, const std::string& deviceId) {
  LOG(INFO) << prefix() << " new camera, username=" << userName << " userid=" << userId
            << " devicename=" << deviceName << " deviceid=" << deviceId;
  bool isMixer = userName == kMixerUserName;
  if (m_IsAvcMod) {
    int budget = subBudget();
    // The budget acts as a switch here and is not lowered, so any positive value has the same
    // effect.
    if (budget > 0 && isMixer) {
      LOG(INFO) << "[Clinet ]  avc mode" << m_roomId << ":" << m_id << " 3 subscribe video "
                << deviceId << ",index=" << budget;
      subscribe(deviceId);
    }
    return;
  }
  if (isMixer || !m_subVideo) return;
  if (m_willSub) {
    LOG(INFO) << prefix() << " 1 subscribe video " << deviceId;
    subscribe(deviceId);
  }
  int budget;
  {
    // Reading and lowering happen under one lock, so two callbacks can't both take the last place.
    // The lock must end before subscribe(), which takes the same mutex. With a budget of 2, three
    // cameras give index=2, index=1 and no subscription for the third.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    budget = m_subBudget;
    if (budget > 0) --m_subBudget;
  }
  if (budget > 0) {
    LOG(INFO) << prefix() << " 2 subscribe video " << deviceId << ",index=" << budget;
    subscribe(deviceId);
  }
}

void Client::subscribe(const std::string& deviceId) {
  m_video->sub(deviceId);
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_subscribed.insert(deviceId);
  // emplace keeps an existing entry, so a second subscription to the same camera leaves the
  // fed-bytes total of the first in place.
  m_subscriptionFeeds.emplace(deviceId, published_video::fedBytes().load());
}

void Client::onLocalCamera(const std::string& userName, const std::string& userId,
                           const std::string& deviceName, const std::string& deviceId) {
  LOG(INFO) << prefix() << " local camera, username=" << userName << " userid=" << userId
            << " devicename=" << deviceName << " deviceid=" << deviceId;
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_localDeviceId = deviceId;
}

// The place in the budget is not given back, so a camera that appears later doesn't replace the
// removed one. The entry in m_subscriptionFeeds stays too.
void Client::onCameraRemoved(const std::string& deviceId) {
  LOG(INFO) << prefix() << " camera removed, id=" << deviceId;
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_subscribed.erase(deviceId);
}

// The budget shrinks as cameras appear, so the answer can turn from true to false. goJoin asks
// before the room exists, when no camera has used any of it.
bool Client::subscribesVideo() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_subVideo && (m_willSub || m_subBudget > 0);
}

// Without a decode check, received frames are ignored here.
void Client::onFrame(const std::string& deviceId, const zarvo::lumo::EncodedVideoFrame& frame) {
  if (m_decodeCheck) m_decodeCheck->push(deviceId, frame.data, frame.size, frame.keyFrame);
}

void Client::onSubResult(int result, const std::string& deviceId) {
  if (result != 0) {
    LOG(ERROR) << prefix() << " subscribe " << deviceId << " failed (" << result << " : "
               << Engine::getErrorMessage(result) << ")";
    RunCounters::process().subscribeRefused();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_subscriptionFeeds.erase(deviceId);  // nothing is to be carried
    return;
  }
  LOG(INFO) << prefix() << " subscribe " << deviceId << " ok";
}

void Client::onPublishFailed(int result) {
  LOG(ERROR) << shortPrefix() << " publish video failed (" << result << " : "
             << Engine::getErrorMessage(result) << ")";
  RunCounters::process().publishRefused();
}

int Client::subBudget() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_subBudget;
}

// Returns a copy made under the lock, so the caller can walk through it while callbacks change the
// original.
std::set<std::string> Client::subscribed() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_subscribed;
}

std::map<std::string, int64_t> Client::subscriptionFeeds() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_subscriptionFeeds;
}

std::string Client::localDeviceId() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_localDeviceId;
}

std::string Client::joinTime() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_joinTime;
}

// Fills the m_reported fields and the plain counters together, so later readers see figures of one
// moment. Without a room, default statistics take the place of real ones.
void Client::getStatate() {
  // Before the statistics, as the subscriptions' share is reckoned with it.
  m_reportedFeedBytes = published_video::fedBytes().load();
  zarvo::lumo::RoomStats roomStats = m_room ? m_room->getRoomStats() : zarvo::lumo::RoomStats();
  std::string statsPrefix = "[Clinet ]" + m_roomId + ":" + std::to_string(m_id) + ":" + m_userId;
  LOG(INFO) << statsPrefix << " room statistics: bps_received=" << roomStats.bps_received
            << " bps_sent=" << roomStats.bps_sent << " lostpercent=" << roomStats.lostpercent
            << " bytes_received = " << roomStats.bytes_received
            << " bytes_sent = " << roomStats.bytes_sent << " this=" << this;
  zarvo::lumo::MediaStats audio = m_room ? m_room->getAudioStats() : zarvo::lumo::MediaStats();
  zarvo::lumo::MediaStats video = m_room ? m_room->getVideoStats() : zarvo::lumo::MediaStats();
  if (m_decodeCheck) {
    m_decodeCheck->drain();  // every frame received so far is counted
    LOG(INFO) << statsPrefix << " decode check: decoded=" << m_decodeCheck->framesDecoded()
              << " errors=" << m_decodeCheck->decodeErrors()
              << " skipped=" << m_decodeCheck->framesSkipped();
  }
  m_audioBytesReceived = audio.bytes_received;
  m_audioBytesSent = audio.bytes_sent;
  m_videoBytesReceived = video.bytes_received;
  m_videoBytesSent = video.bytes_sent;
  // Both directions are added: 3 sent and 2 received are reported as 5.
  m_videoNack = video.nack_sent + video.nack_received;
  m_audioLatency = audio.latency;
  m_videoLatency = video.latency;
  m_reportedAudio = audio;
  m_reportedVideo = video;
  m_reportedJoinMs = roomStats.join_ms;
  LOG(INFO) << statsPrefix << " room statistics: audio recive=" << m_audioBytesReceived
            << " audio send=" << m_audioBytesSent << " video recive =" << m_videoBytesReceived
            << ",video send = " << m_videoBytesSent << ",nack=" << m_videoNack
            << ",audio latency =" << m_audioLatency << ",video latency=" << m_videoLatency;
}

// With `reported` set, the figures are those of the last getStatate, so they match the text
// already printed; otherwise the room is asked now. The room number in the reading is not filled
// in here.
UserStatsReading Client::statsReading(bool reported) {
  UserStatsReading reading;
  reading.userIndex = m_id;
  reading.userId = m_userId;
  reading.joined = m_joined;
  if (reported) {
    reading.audio = m_reportedAudio;
    reading.video = m_reportedVideo;
    reading.fedVideoBytes = m_reportedFeedBytes;
    reading.joinMs = m_reportedJoinMs;
  } else if (m_room) {
    // Read before the statistics, in the same order as in getStatate, so that both kinds of
    // reading can be compared.
    reading.fedVideoBytes = published_video::fedBytes().load();
    reading.audio = m_room->getAudioStats();
    reading.video = m_room->getVideoStats();
    reading.joinMs = m_room->getRoomStats().join_ms;
  }
  // The decode counts are current in both cases and not drained first, so they can differ from
  // those in the last report.
  if (m_decodeCheck) {
    reading.decodeChecked = true;
    reading.framesDecoded = m_decodeCheck->framesDecoded();
    reading.decodeErrors = m_decodeCheck->decodeErrors();
  }
  return reading;
}

// Refreshes the snapshot first; seenLine and the packet counts below read from it.
std::string Client::getStateInfo() {
  getStatate();
  char buffer[512] = {0};
  std::snprintf(buffer, sizeof(buffer),
                "|--[client:%d] userid = %s username = %s join time = %s\r\n"
                "|----[audio] recive:%lldB,send:%lldB,latency:%d\r\n"
                "|----[video] recive:%lldB,send:%lldB,nack:%d,latency:%d\r\n",
                static_cast<int>(m_id), m_userId.c_str(), m_userName.c_str(), joinTime().c_str(),
                static_cast<long long>(m_audioBytesReceived),
                static_cast<long long>(m_audioBytesSent), m_audioLatency,
                static_cast<long long>(m_videoBytesReceived),
                static_cast<long long>(m_videoBytesSent), m_videoNack, m_videoLatency);
  return buffer + seenLine() + "|----[packets] " +
         DropCounts::of(m_reportedAudio, m_reportedVideo).text() + "\r\n";
}

// What the user saw of the video it subscribed to.
std::string Client::seenLine() const {
  // Reads the snapshot and not the room, so getStatate has to run first, as getStateInfo makes
  // sure.
  const zarvo::lumo::ReceivedVideoStats& seen = m_reportedVideo.received;
  char buffer[512] = {0};
  std::snprintf(
      buffer, sizeof(buffer),
      "|----[seen] frames:%lld,key:%lld,fps:%.1f,freezes:%d,freeze:%lldms,"
      "watched:%lldms,jitter:%.1fms,missed:%.2f%%,lost:%.2f%%,first frame:%dms,"
      "join:%dms,latency p50:%.1fms,p95:%.1fms,p99:%.1fms",
      static_cast<long long>(seen.frames_received),
      static_cast<long long>(seen.key_frames_received), seen.frames_per_second, seen.freezes,
      static_cast<long long>(seen.freeze_ms), static_cast<long long>(seen.watched_ms),
      seen.jitter_ms, seen.missed_percent, seen.lost_percent, seen.first_frame_ms, m_reportedJoinMs,
      seen.latencyPercentileMs(50), seen.latencyPercentileMs(95), seen.latencyPercentileMs(99));
  // Copied out because the buffer is used again for the decode counts.
  std::string line = buffer;
  if (m_decodeCheck) {
    std::snprintf(buffer, sizeof(buffer), ",decoded:%lld,decode errors:%lld",
                  static_cast<long long>(m_decodeCheck->framesDecoded()),
                  static_cast<long long>(m_decodeCheck->decodeErrors()));
    line += buffer;
  }
  return line + "\r\n";
}

// exchange takes the pointer and leaves null in one step, so repeated or simultaneous calls
// destroy the capturer once. Clients that publish audio must have stopped, since their importers
// were built with this pointer.
void Client::releaseFakeAudio() {
  FakeAudioCapturer* capturer = m_fakeAudio.exchange(nullptr);
  if (capturer != nullptr) FakeAudioCapturer::Destroy(capturer);
}

std::unique_ptr<IConferenceUser> makeConferenceUser(IClientOwner& owner,
                                                    const ConferenceUserSpec& spec) {
  // The arguments go by position, and neighbouring flags would swap without a compile error, so
  // their order has to follow the constructor's.
  return std::make_unique<Client>(owner, spec.index, spec.roomId, spec.statfreq, spec.quality,
                                  spec.user, spec.willPub, spec.willSub, spec.autoSubAudio,
                                  spec.subCount, spec.usedtls, spec.dropData, spec.avcMode,
                                  spec.minBitrateKbps, spec.maxBitrateKbps);
}

void releaseSharedUserMedia() { Client::releaseFakeAudio(); }
