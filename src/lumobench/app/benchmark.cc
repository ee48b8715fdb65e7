#include "lumobench/app/benchmark.h"

#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/url_text.h"
#include "lumobench/config/start_time.h"
#include "lumobench/config/system.h"
#include "lumobench/media/decode_check.h"
#include "lumobench/report/report_sibling.h"
#include "lumobench/report/test_report.h"
#include "lumobench/stats/join_times.h"
#include "lumobench/stats/run_counters.h"
#include "recordfile/record_file_scan.h"
#include "timeservice/time_service.h"

Benchmark* g_bech = nullptr;
std::atomic<bool> g_has_successuser{false};

namespace {

// The duration setting counts minutes.
int durationMs(int minutes) {
  const int64_t ms = static_cast<int64_t>(minutes) * 60000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

Benchmark::Benchmark()
    : m_signals([] {
        if (g_bech != nullptr) {
          g_bech->timeout();
        }
      }) {
  g_bech = this;
}

Benchmark::~Benchmark() {
  m_statistics.reset();  // its sampler reads the rooms
  m_signals.stop();
  g_bech = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_importMutex);
    m_audioImporter.reset();
    if (m_videoImporter) {
      m_videoImporter->stop();
      m_videoImporter.reset();
    }
  }
  m_engine.reset();
}

bool Benchmark::prepare() {
  if (!m_settings.parse()) {
    LOG(ERROR) << "[Bench ] Parse settings error, please check config file or arguments";
    return false;
  }
  return true;
}

namespace {

// Why the raw video record file cannot be replayed, or "".
std::string recordFileProblem(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::strerror(errno);
  return RecordFileScan::firstRecordProblem(file.get());
}

}  // namespace

bool Benchmark::checkInputFiles() const {
  std::vector<std::string> files;
  if (m_settings.m_media_file.empty() && m_settings.m_cfg.push_max_videos > 0) {
    files.push_back(m_settings.m_media_h264_file);
  }
  if (!m_settings.m_media_pcm_file.empty()) files.push_back(m_settings.m_media_pcm_file);
  if (!m_settings.m_media_file.empty()) files.push_back(m_settings.m_media_file);
  for (const std::string& file : files) {
    std::string reason;
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) {
      reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
      reason = "not a regular file";
    } else if (info.st_size == 0) {
      reason = "empty";
    } else if (::access(file.c_str(), R_OK) != 0) {
      reason = std::strerror(errno);
    }
    if (reason.empty() && file == m_settings.m_media_h264_file && m_settings.m_media_file.empty()) {
      reason = recordFileProblem(file);
    }
    if (!reason.empty()) {
      LOG(ERROR) << "[Bench ] media file " << file << ": " << reason;
      std::fprintf(stderr, "lumobench: media file %s: %s\n", file.c_str(), reason.c_str());
      return false;
    }
  }
  return true;
}

bool Benchmark::init() {
  LOG(INFO) << "[Bench ] Got settings from " << BM::Settings::sourceName(m_settings.source())
            << ": mcu=" << lumo::withoutPassword(m_settings.m_mcu) << " appkey=" << m_settings.m_appkey
            << " duration=" << m_settings.m_duration << " confnum=" << m_settings.m_confnum
            << " videoquality=" << static_cast<int>(m_settings.m_cfg.videoquality);
  if (m_settings.m_confnum == 0) {
    LOG(WARNING) << "no conference";
  }
  if (m_settings.m_user_count == 0) {
    LOG(WARNING) << "no users";
  }
  DecodeCheck::setBudget(m_settings.m_decode_check);
  RunStatistics::Options stats;
  stats.periodSeconds = m_settings.m_statfreq;
  stats.usersTarget = usersTarget();
  stats.reportPath = m_settings.m_test_report;
  stats.metricsPort = m_settings.m_metrics_port;
  stats.metricsAddress = m_settings.m_metrics_address;
  stats.htmlReport = m_settings.m_html_report;
  stats.rows = m_settings.m_stats_rows;
  stats.summaryGauges = [this](const StatsSample& sample) {
    return RunSummary::of(summaryInputs(sample.readings)).prometheusGauges();
  };
  m_statistics = std::make_unique<RunStatistics>(
      stats, [this](bool reported) { return readUserStats(reported); });
  std::string error;
  if (!m_statistics->openMetrics(&error)) {
    std::fprintf(stderr, "lumobench: --metrics_port=%d: %s\n", m_settings.m_metrics_port,
                 error.c_str());
    return false;
  }
  m_engine = std::make_unique<Engine>(m_settings.m_mcu, m_settings.m_appkey, m_settings.m_secretkey,
                                      m_settings.m_log_level, m_settings.m_log_file);
  if (!m_engine->init(this)) {
    return false;
  }
  m_signals.start();
  return true;
}

void Benchmark::uninit() {
  std::puts("void Benchmark::uninit() in \r");
  cancelTimer(m_durationTimer);
  if (m_statistics) m_statistics->writeHtmlReport();
  if (m_engine) {
    m_engine->uninit();
  }
  std::vector<std::shared_ptr<Conference>> stopped;
  std::map<unsigned int, std::shared_ptr<Conference>> left;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    stopped.swap(m_stopped);
    left.swap(m_leftRooms);
  }
  stopped.clear();
  left.clear();
  m_engine.reset();
  std::puts("void Benchmark::uninit() end \r");
  std::fflush(stdout);
}

// --- engine start-up and room creation --------------------------------------

void Benchmark::onInitResult(int result) {
  if (result != 0) {
    LOG(ERROR) << "[Bench ] Engine init error (" << result << " : "
               << Engine::getErrorMessage(result) << ")";
    m_setupFailed = true;
    quit();
    return;
  }
  LOG(INFO) << "[Bench ] Engine init ok";
  const int64_t waitMs = m_settings.m_start_at_ms - epochMsNow();
  if (m_settings.m_start_at_ms != 0 && waitMs > 0) {
    LOG(INFO) << "[Bench ] shard " << m_settings.m_shard.text() << " waits " << waitMs
              << " ms for the start at " << isoTimeOf(m_settings.m_start_at_ms);
    std::printf("lumobench: set up, starting at %s (in %lld ms)\n",
                isoTimeOf(m_settings.m_start_at_ms).c_str(), static_cast<long long>(waitMs));
    std::fflush(stdout);
    const int delay = waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs);
    m_startTimer = TimeService::main()->scheduleTimer(
        [this] {
          m_startTimer = 0;
          beginRun();
        },
        delay, true);
    return;
  }
  if (m_settings.m_start_at_ms != 0) {
    LOG(WARNING) << "[Bench ] the start time " << isoTimeOf(m_settings.m_start_at_ms) << " is "
                 << -waitMs << " ms in the past: starting now";
    std::fprintf(stderr, "lumobench: warning: --start_at is %lld ms in the past, starting now\n",
                 static_cast<long long>(-waitMs));
  }
  beginRun();
}

void Benchmark::beginRun() {
  if (m_quitting) return;
  m_startedSteady = std::chrono::steady_clock::now();
  JoinTimes::process().restart(m_startedSteady);
  m_startedAtMs = epochMsNow();
  if (m_settings.m_shard.sharded() || m_settings.m_start_at_ms != 0) {
    LOG(INFO) << "[Bench ] shard " << m_settings.m_shard.text() << " started at "
              << isoTimeOf(m_startedAtMs) << " (" << m_startedAtMs << ")";
  }
  // Written before the first room is requested, so that it heads the report.
  appendReport(report::beginMarker(System::getCurtime(), m_settings.m_roomid));
  m_statistics->start();
  if (!m_settings.m_roomid.empty()) {
    goConferenceRoom(m_settings.m_roomid);
    return;
  }
  goConference();
  m_createRoomTimer = TimeService::main()->scheduleTimer(
      [this] { timeoutCreatRoom(); }, m_settings.m_cfg.create_room_interval, false);
}

bool Benchmark::goConference() {
  if (roomCount() <= 0) {
    LOG(INFO) << "[Benchmark] room number is 0;";
    return false;
  }
  if (m_creatingRoom.exchange(true)) {
    return true;  // a creation is in flight
  }
  if (m_startroom >= roomCount()) {
    return true;
  }
  const unsigned int roomIndex = roomIndexAt(m_startroom);
  LOG(INFO) << "[Bench ] Create conf " << roomIndex;
  std::shared_ptr<Conference> conference;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    if (m_quitting) {
      return false;  // finish() has taken the rooms already
    }
    std::shared_ptr<Conference>& slot = m_conferences[roomIndex];
    if (!slot) {
      slot = std::make_shared<Conference>(roomIndex, *this, m_settings.m_statfreq, m_settings.m_cfg,
                                          false, false);
      m_roomList.reset();  // an addition: every room of the old list stays in the map
    }
    conference = slot;
  }
  conference->goCreateRoom();
  return true;
}

void Benchmark::timeoutCreatRoom() {
  if (m_quitting) {
    return;
  }
  if (m_joinCycleStarted) {
    cancelTimer(m_createRoomTimer);  // a tick that was under way as the joins began
    return;
  }
  if (m_startroom < roomCount()) {
    goConference();
    return;
  }
  cancelTimer(m_createRoomTimer);
  m_startroom = 0;  // from now on the room cursor of the join cycle
}

zarvo::lumo::RoomInfo Benchmark::roomRequest(unsigned int roomIndex) const {
  zarvo::lumo::RoomInfo info;
  const std::string index = std::to_string(roomIndex);
  // A sharded run names its shard, so that shards on one server never share
  // a room's name or external id.
  const std::string tag = m_settings.m_shard.idTag();
  info.roomName = "benchmark " + index + tag;
  info.roomNumber = index;
  info.externalId = std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" + index + tag;
  info.maxAttendee = 0;
  info.maxAudio = 0;
  info.maxVideo = 0;
  info.flags = zarvo::lumo::kRoomFlagLoadTest;
  info.autoCloudRecord = m_settings.m_auto_cloud_record ? 1 : 0;
  return info;
}

bool Benchmark::createRoom(unsigned int roomIndex) {
  std::shared_ptr<Conference> conference = findConference(roomIndex);
  if (!conference) {
    LOG(WARNING) << "createRoom could not find conference for " << roomIndex;
    return false;
  }
  const zarvo::lumo::RoomInfo info = roomRequest(roomIndex);
  LOG(INFO) << "[Bench ]Scheduling new room: " << info.roomName << " attentee=" << info.maxAttendee
            << " maxaudio=" << info.maxAudio << " maxvideo=" << info.maxVideo
            << " enable_auto_cloud_recording=" << (m_settings.m_auto_cloud_record ? 1 : 0)
            << " mix_record=" << (m_settings.m_mix_record ? 1 : 0);
  const unsigned int callId = ++m_callid;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    m_scheduled[callId] = conference;
  }
  const int result =
      m_engine ? m_engine->schedule(callId, info) : zarvo::lumo::kLumoErrNotInitialized;
  if (result == 0) {
    return true;
  }
  LOG(ERROR) << "[Bench ] Schedule room error (" << result << " : "
             << Engine::getErrorMessage(result) << ")";
  RunCounters::process().roomFailed();
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    m_scheduled.erase(callId);
  }
  // No result will come for this request: it counts as a failed attempt
  // of this room, and the next tick tries the room again.
  appendReport(report::createRoomRecord("", result, callId));
  CallScheduleResult(roomIndex, result);
  m_creatingRoom = false;
  return false;
}

void Benchmark::onScheduleResult(unsigned int callId, int result, const std::string& roomId) {
  std::shared_ptr<Conference> conference;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    auto it = m_scheduled.find(callId);
    if (it != m_scheduled.end()) {
      conference = it->second;
    }
  }
  if (result != 0) {
    LOG(ERROR) << " [Bench ] Create room " << roomId << " failed (" << result << " : "
               << Engine::getErrorMessage(result) << ")";
    RunCounters::process().roomFailed();
  } else {
    LOG(INFO) << "[Bench ] Create room " << roomId << " ok";
    RunCounters::process().roomCreated();
    if (!conference) {
      LOG(WARNING) << "onScheduleResult could not find conference for callid " << callId;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_roomIdsMutex);
      m_roomIds.push_back(roomId);
    }
    conference->onCreateRoomResult(roomId, 0);
  }
  appendReport(report::createRoomRecord(roomId, result, callId));
  if (!conference) {
    return;  // a failure for a request this run does not know
  }
  CallScheduleResult(conference->roomIndex(), result);
  m_creatingRoom = false;
}

void Benchmark::CallScheduleResult(unsigned int roomIndex, int result) {
  if (result != 0) {
    if (m_retryCount < 1) {
      LOG(ERROR) << "[Benchmark]create confid =[" << roomIndex
                 << "] room failed try 5 times , quit.";
      quit();
      return;
    }
    m_startroom = roomPosition(roomIndex);  // the same room on the next tick
    --m_retryCount;
  } else {
    m_retryCount = kCreateRetries;
    m_startroom = roomPosition(roomIndex) + 1;
  }
  if (m_startroom < roomCount() || m_quitting) {
    return;
  }
  // Every room exists: the duration starts now, and the joins.
  if (m_settings.m_duration > 0) {
    m_durationTimer = TimeService::main()->scheduleTimer([this] { timeout(); },
                                                         durationMs(m_settings.m_duration), true);
  }
  startJoinCycle();
}

bool Benchmark::goConferenceRoom(const std::string& roomId) {
  if (roomId.empty()) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    if (m_quitting) {
      return false;
    }
    if (m_conferences.find(1) == m_conferences.end()) {
      auto conference = std::make_shared<Conference>(1, *this, m_settings.m_statfreq,
                                                     m_settings.m_cfg, false, false);
      conference->SetRoomId(roomId);
      m_conferences[1] = conference;
      m_roomList.reset();  // an addition: every room of the old list stays in the map
      std::lock_guard<std::mutex> idLock(m_roomIdsMutex);
      m_roomIds.push_back(roomId);
    }
  }
  startJoinCycle();
  if (m_settings.m_duration > 0) {
    m_durationTimer = TimeService::main()->scheduleTimer([this] { timeout(); },
                                                         durationMs(m_settings.m_duration), true);
  }
  return true;
}

// --- join cycle -----------------------------------------------------------

void Benchmark::startJoinCycle() {
  // The cursor moves to the first room now, not on the creation timer's next
  // tick: with a join interval below the creation interval the first join
  // tick would otherwise find the cursor past the last room and be lost.
  m_joinCycleStarted = true;
  cancelTimer(m_createRoomTimer);
  m_startroom = 0;
  m_startUser = 0;
  // Joins get the join budget from the first user on: with the creation
  // budget the first user would outlast its own retries and wait forever.
  m_retryCount = kJoinRetries;
  m_joinTimer = TimeService::main()->scheduleTimer([this] { timeoutJoinRoom(); },
                                                   m_settings.m_join_interval_ms, false);
}

void Benchmark::timeoutJoinRoom() {
  if (m_quitting || m_joiningUser.exchange(true)) {
    return;
  }
  if (g_has_successuser) {
    startImport();
  }
  const int rooms = roomCount();
  const int users = usersPerRoom();
  const bool roomsDone = m_startroom >= rooms && m_startUser >= users;
  const bool givenRoomDone = m_startUser >= users && !m_settings.m_roomid.empty();
  if (roomsDone || givenRoomDone) {
    cancelTimer(m_joinTimer);
    m_allJoined = true;
    if (roomsDone) {
      LOG(INFO) << " all user is processed join .stop timeout join... ";
    } else {
      LOG(INFO) << " all user join to roomid=" << m_settings.m_roomid << ".stop timeout join... ";
    }
    bool noRoomLeft;
    {
      std::lock_guard<std::mutex> lock(m_confMutex);
      noRoomLeft = m_conferences.empty();
    }
    // Every room may have been left before the last user was handled.
    if (noRoomLeft) {
      quit();
    }
    return;
  }
  std::shared_ptr<Conference> conference = findConference(roomIndexAt(m_startroom));
  if (!conference) {
    LOG(ERROR) << "not find confer id = " << m_startroom << ",conf sizer = " << rooms;
    m_joiningUser = false;
    return;
  }
  if (!conference->toClinet(userIndexAt(m_startUser) - 1)) {
    m_joiningUser = false;
  }
}

void Benchmark::CallUserJoinReuslt(unsigned int roomIndex, unsigned int userIndex, std::string uid,
                                   std::string roomId, int result) {
  m_startroom = roomPosition(roomIndex);
  m_startUser = userPosition(userIndex) + 1;
  if (result != 0) {
    RunCounters::process().joinFailed();
    if (m_retryCount < 1) {
      LOG(ERROR) << "[Benchmark] join 3 tiems still failed.mid:id:uid=" << roomIndex << ","
                 << userIndex << "," << uid;
      quit();
      return;
    }
    LOG(ERROR) << "[Benchmark] join time = " << m_retryCount << " failed.mid:id:uid=" << roomIndex
               << "," << userIndex << "," << uid << ",ret =" << result;
    --m_retryCount;
    m_startUser = userPosition(userIndex);  // the same user on the next tick
    m_joiningUser = false;
    return;
  }
  LOG(ERROR) << "[Benchmark]  m_startroom= " << m_startroom << " m_startUser=" << m_startUser
             << ",uid=" << uid << ",roomid=" << roomId;
  g_has_successuser = true;
  RunCounters::process().joinSucceeded();

  std::string userid;
  std::string videoname;
  if (std::shared_ptr<Conference> conference = findConference(roomIndex)) {
    conference->startMediaInput(userIndex, userid, videoname);
  }
  if (uid != userid) {
    LOG(ERROR) << "[Benchmark] not equal uid=" << uid << ",userid=" << userid
               << ",roomid=" << roomId;
  }
  uvname mix = addMixUser(roomId, userid, videoname);
  const int users = usersPerRoom();
  if (m_settings.m_mix_record && m_startUser >= users && m_engine) {
    const unsigned int callId = ++m_callid;
    m_engine->startMixrecord(callId, roomId, mix.videonames, mix.userids,
                             m_settings.m_mix_record_file);
  }
  if (static_cast<int>(userIndex) >= users && m_settings.m_roomid.empty()) {
    LOG(ERROR) << "[Benchmark] m_settings.m_roomid is empty";
    m_startUser = 0;
    m_startroom = roomPosition(roomIndex) + 1;  // the next room
    if (m_startroom >= roomCount()) {
      // Everything done: the next tick stops the join timer.
      m_startroom = roomCount();
      m_startUser = users;
    }
  }
  m_retryCount = kJoinRetries;
  m_joiningUser = false;
}

Benchmark::uvname Benchmark::addMixUser(const std::string& roomId, const std::string& userId,
                                        const std::string& videoName) {
  std::lock_guard<std::mutex> lock(m_roomIdsMutex);
  auto it = m_mixUsers.find(roomId);
  if (it == m_mixUsers.end()) {
    return m_mixUsers[roomId] = uvname{userId, videoName};
  }
  uvname& mix = it->second;
  // Only users that publish video join the lists.
  if (!videoName.empty()) {
    mix.userids += ":" + userId;
    mix.videonames += ":" + videoName;
  }
  LOG(ERROR) << "[Benchmark] roomid =" << roomId << ",userids=" << mix.userids
             << ",videonames=" << mix.videonames;
  return mix;
}

bool Benchmark::onConferenceLeave(unsigned int roomIndex) {
  bool noRoomLeft;
  std::shared_ptr<const RoomList> staleRooms;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    auto it = m_conferences.find(roomIndex);
    if (it != m_conferences.end()) {
      m_leftRooms[roomIndex] = std::move(it->second);
      m_conferences.erase(it);
      staleRooms = std::move(m_roomList);
    }
    noRoomLeft = m_conferences.empty();
  }
  if (m_allJoined && noRoomLeft) {
    quit();
  }
  return true;
}

// --- media ------------------------------------------------------------------

void Benchmark::startImport() {
  LOG(WARNING) << "[Benchmark] ===== start to input frame,ready now.  m_startInput="
               << (m_startInput ? 1 : 0);
  if (!m_startInput) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_importMutex);
  if (m_quitting) {
    return;
  }
  if (m_settings.m_cfg.has_pcm) {
    LOG(ERROR) << "[Benchmark] ===== start to input audio frame,ready now.  m_startInput=" << 1;
    m_audioImporter = std::make_unique<audioThreadImporter>(m_settings.m_media_pcm_file, this);
    m_audioImporter->start();
  }
  if (m_settings.m_cfg.push_max_videos > 0) {
    LOG(ERROR) << "[Benchmark] ===== start to input video frame,ready now.  m_startInput=" << 1;
    m_videoImporter = std::make_unique<videoThreadImporter>(m_settings.m_media_h264_file, this);
    m_videoImporter->start();
  }
  m_startInput = false;
}

void Benchmark::inputVideoData(const RoomShare& share, unsigned long timestamp, unsigned int fourcc,
                               int width, int height, const unsigned char* data,
                               unsigned long length, int rotation, bool keyFrame) {
  // The rooms are taken under the lock and served without it, so that the
  // parts of one frame go out on their threads at the same time.
  std::shared_ptr<const RoomList> rooms;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    if (!m_roomList) {
      m_roomList = std::make_shared<const RoomList>(m_conferences.begin(), m_conferences.end());
    }
    rooms = m_roomList;
  }
  const RoomList& list = *rooms;
  for (size_t i = 0; i < list.size(); ++i) {
    // By position, so that a shard's rooms spread over the parts.
    if (!share.has(static_cast<unsigned>(roomPosition(list[i].first)))) continue;
    if (i + 1 < list.size()) list[i + 1].second->prefetchForFrame();
    list[i].second->inputVideoFrame(timestamp, fourcc, width, height, data, length, rotation,
                                    keyFrame);
  }
}

void Benchmark::inputAudioData(unsigned long timestamp, int sampleRate, int channels,
                               const unsigned char* data, unsigned long length) {
  std::lock_guard<std::mutex> lock(m_confMutex);
  for (auto& entry : m_conferences) {
    if (entry.second->inputAudioFrame(timestamp, sampleRate, channels, data, length)) {
      break;
    }
  }
}

// --- the end of a run ---------------------------------------------------------

void Benchmark::timeout() {
  cancelTimer(m_startTimer);
  cancelTimer(m_joinTimer);
  cancelTimer(m_createRoomTimer);
  cancelTimer(m_durationTimer);
  quit();
}

void Benchmark::quit() {
  if (m_quitting.exchange(true)) {
    return;
  }
  LocalTestReport();
  if (m_statistics) m_statistics->stop();  // its last sample is the report's
  if (!m_setupFailed) writeSummary();
  std::puts("void Benchmark::quit()\r");
  LOG(INFO) << "[Bench ] quit begin !";
  finish();
  TimeService::main()->stop();
}

void Benchmark::finish() {
  const std::vector<std::string> ids = roomIds();
  if (m_engine) {
    for (size_t i = 0; i < ids.size(); ++i) {
      std::string roomId = ids[i];
      m_engine->stopMixrecord(static_cast<unsigned int>(i + 1), roomId);
    }
  }
  std::puts("void Benchmark::finish()\r");
  LOG(WARNING) << "finish";

  {
    std::lock_guard<std::mutex> lock(m_importMutex);
    if (m_audioImporter) {
      m_audioImporter->stop();
      m_audioImporter.reset();
    }
    if (m_videoImporter) {
      m_videoImporter->stop();
      m_videoImporter.reset();
    }
  }
  std::puts("void Benchmark::finish() stop av importer \r");

  // Taken out under the lock, stopped without it.
  std::map<unsigned int, std::shared_ptr<Conference>> rooms;
  std::shared_ptr<const RoomList> staleRooms;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    rooms.swap(m_conferences);
    staleRooms = std::move(m_roomList);
  }
  for (auto& entry : rooms) {
    entry.second->stopConfernece();
  }
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    for (auto& entry : rooms) {
      m_stopped.push_back(std::move(entry.second));
    }
    m_scheduled.clear();
  }
  std::puts("void Benchmark::finish() stop rooms \r");

  Conference::stopFackAudioInstance();
  std::fputs("cancel room begin...", stdout);
  if (m_engine) {
    for (size_t i = 0; i < ids.size(); ++i) {
      m_engine->cancel(static_cast<unsigned int>(i + 1), ids[i]);
    }
  }
  std::puts("void Benchmark::finish() end\r");
  std::fflush(stdout);
}

// --- report -------------------------------------------------------------------

void Benchmark::LocalTestReport() {
  std::map<unsigned int, std::shared_ptr<Conference>> rooms;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    rooms = m_leftRooms;
    for (auto& entry : m_conferences) rooms[entry.first] = entry.second;
  }
  // The statistics are read without the lock: reading them calls the SDK.
  std::string text;
  for (auto& room : rooms) {
    text += room.second->getConferstrInfo();
  }
  text += report::failureLines(RunCounters::process().snapshot());
  const std::vector<UserStatsReading> users = readUserStats(true);
  text += report::receivedVideoLine(users);
  text += report::packetsLine(users);
  text += report::endMarker(System::getCurtime());
  appendReport(text);
}

SummaryInputs Benchmark::summaryInputs(std::vector<UserStatsReading> users) {
  SummaryInputs in;
  const BM::Settings& s = m_settings;
  const auto text = [](const std::string& value) {
    std::string quoted = "\"";
    for (char c : value) {
      if (c == '"' || c == '\\') quoted += '\\';
      if (static_cast<unsigned char>(c) >= 0x20) quoted += c;
    }
    return quoted + "\"";
  };
  const auto number = [](int64_t value) { return std::to_string(value); };
  in.test = {
      {"mcu", text(withoutSecrets(s.m_mcu))},
      {"appkey", text(s.m_appkey)},
      {"confnum", number(s.m_confnum)},
      {"user_count", number(s.m_user_count)},
      {"duration_min", number(s.m_duration)},
      {"roomid", text(s.m_roomid)},
      {"videoquality", number(static_cast<int>(s.m_cfg.videoquality))},
      {"push_max_videos", number(s.m_cfg.push_max_videos)},
      {"pull_max_videos", number(s.m_cfg.pull_max_videos)},
      {"push_max_audios", number(s.m_cfg.push_max_audios)},
      {"auto_max_subaudio", number(s.m_cfg.auto_max_subaudio)},
      {"isavcmod", s.m_isavcmod ? "true" : "false"},
      {"audio", s.m_cfg.has_pcm ? "true" : "false"},
      {"join_interval_ms", number(s.m_join_interval_ms)},
      // The shards of one test share their start; 0 when none was given.
      {"start_at_ms", number(s.m_start_at_ms)},
  };
  in.shardIndex = s.m_shard.index;
  in.shardCount = s.m_shard.count;
  in.startedAtMs = m_startedAtMs;
  in.endedAtMs = epochMsNow();
  if (m_startedAtMs != 0) {
    in.runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedSteady).count();
  }
  in.roomsTarget = s.m_roomid.empty() ? roomCount() : 0;
  in.usersTarget = usersTarget();
  in.counters = RunCounters::process().snapshot();
  in.joins = JoinTimes::process().all();
  in.users = std::move(users);
  in.thresholds = s.m_thresholds;
  return in;
}

void Benchmark::writeSummary() {
  m_summary = RunSummary::of(summaryInputs(readUserStats(true)));
  const std::string path = reportSibling(m_settings.m_test_report, ".summary.json");
  const std::string json = m_summary->json();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
  if (!file || std::fwrite(json.data(), 1, json.size(), file.get()) != json.size()) {
    LOG(ERROR) << "[Bench ] cannot write the summary " << path << ": " << std::strerror(errno);
  } else {
    LOG(INFO) << "[Bench ] summary in " << path;
  }
  LOG(INFO) << "[Bench ] " << m_summary->verdictLine();
}

int Benchmark::exitStatus() const {
  if (m_setupFailed || !m_summary) return 255;
  return m_summary->passed() ? 0 : 1;
}

void Benchmark::printVerdict() const {
  std::fflush(stderr);
  if (m_summary) {
    std::printf("lumobench summary (%s):\n%s",
                reportSibling(m_settings.m_test_report, ".summary.json").c_str(),
                m_summary->table().c_str());
    std::printf("%s\n", m_summary->verdictLine().c_str());
  } else {
    std::printf("lumobench: FAIL: the run could not be set up (exit status 255)\n");
  }
  std::fflush(stdout);
}

void Benchmark::appendReportInfo(const char* data, int len) {
  appendStatusdata(m_settings.m_test_report, data, len);
}

void Benchmark::appendStatusdata(const std::string& path, const char* data, int len) {
  report::appendStatusdata(path, data, len);
}

void Benchmark::appendReport(const std::string& text) {
  appendStatusdata(m_settings.m_test_report, text.data(), static_cast<int>(text.size()));
}

// --- helpers ------------------------------------------------------------------

std::shared_ptr<Conference> Benchmark::findConference(unsigned int roomIndex) {
  std::lock_guard<std::mutex> lock(m_confMutex);
  auto it = m_conferences.find(roomIndex);
  return it == m_conferences.end() ? nullptr : it->second;
}

void Benchmark::cancelTimer(std::atomic<unsigned long>& id) {
  const unsigned long current = id.exchange(0);
  if (current > 0) {
    TimeService::main()->cancelTimer(current);
  }
}

std::vector<UserStatsReading> Benchmark::readUserStats(bool reported) {
  std::vector<std::shared_ptr<Conference>> rooms;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    for (auto& entry : m_conferences) rooms.push_back(entry.second);
  }
  // Read without the lock, as for the report.
  std::vector<UserStatsReading> readings;
  for (auto& room : rooms) room->sampleUsers(reported, readings);
  return readings;
}

int Benchmark::roomCount() const {
  return m_settings.m_roomid.empty() ? m_settings.m_shard.shareOf(m_settings.m_confnum)
                                     : m_settings.m_confnum;
}

int Benchmark::usersPerRoom() const {
  return m_settings.m_roomid.empty() ? m_settings.m_user_count
                                     : m_settings.m_shard.shareOf(m_settings.m_user_count);
}

int64_t Benchmark::usersTarget() const {
  if (!m_settings.m_roomid.empty()) return usersPerRoom();
  return static_cast<int64_t>(roomCount()) * usersPerRoom();
}

unsigned int Benchmark::roomIndexAt(int position) const {
  if (!m_settings.m_roomid.empty()) return static_cast<unsigned int>(position) + 1;
  return static_cast<unsigned int>(m_settings.m_shard.itemAt(position)) + 1;
}

int Benchmark::roomPosition(unsigned int roomIndex) const {
  if (!m_settings.m_roomid.empty()) return static_cast<int>(roomIndex) - 1;
  return m_settings.m_shard.positionOf(static_cast<int>(roomIndex) - 1);
}

int Benchmark::userIndexAt(int position) const {
  if (m_settings.m_roomid.empty()) return position + 1;
  return m_settings.m_shard.itemAt(position) + 1;
}

int Benchmark::userPosition(unsigned int userIndex) const {
  if (m_settings.m_roomid.empty()) return static_cast<int>(userIndex) - 1;
  return m_settings.m_shard.positionOf(static_cast<int>(userIndex) - 1);
}

std::vector<std::string> Benchmark::roomIds() {
  std::lock_guard<std::mutex> lock(m_roomIdsMutex);
  return m_roomIds;
}
