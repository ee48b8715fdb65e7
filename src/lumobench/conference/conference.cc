#include "lumobench/conference/conference.h"

#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "lumobench/config/system.h"

namespace {

// How long a caller waits before it tries the client lock again and looks
// whether the Conference is being stopped. (A timed lock would do, but
// ThreadSanitizer does not see the lock it takes.)
constexpr std::chrono::microseconds kLockPoll(100);

}  // namespace

Conference::Conference(unsigned int roomIndex, IConferenceOwner& owner, unsigned int statfreq,
                       const BM::ConfCfg& cfg, bool, bool)
    : m_roomIndex(roomIndex),
      m_owner(owner),
      m_statfreq(statfreq),
      m_cfg(&cfg),
      m_videoBudget(cfg.push_max_videos),
      m_subUserBudget(cfg.pull_max_usr),
      m_audioBudget(cfg.push_max_audios),
      m_autoSubAudioBudget(cfg.auto_max_subaudio) {
  LOG(INFO) << "[Room]isAvcMod " << (cfg.isavcmod ? 1 : 0);
  if (cfg.isavcmod) {
    m_ausersubvideomore = cfg.pull_max_videos;
    return;
  }
  if (cfg.pull_max_videos > 0 && cfg.user_count > 0) {
    m_ausersubvideo = cfg.pull_max_videos / cfg.user_count;
    m_ausersubvideomore = cfg.pull_max_videos % cfg.user_count;
    LOG(INFO) << "[Room]m_ausersubvideo ,m_ausersubvideomore=" << m_ausersubvideo << ","
              << m_ausersubvideomore;
  }
}

Conference::~Conference() {
  m_stopping = true;
  std::map<unsigned int, std::unique_ptr<IConferenceUser>> clients;
  {
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    clients.swap(m_clients);
    m_clientList.clear();
  }
  // Destroyed in index order, each leaving the room.
  for (auto& entry : clients) entry.second.reset();
}

Conference::ClientLock Conference::lockUnlessStopping() {
  ClientLock lock(m_clientLock, std::defer_lock);
  while (!m_stopping) {
    if (lock.try_lock()) return lock;
    std::this_thread::sleep_for(kLockPoll);
  }
  return lock;
}

bool Conference::waitForUserAdding() {
  std::unique_lock<std::mutex> adding(m_addingLock, std::defer_lock);
  while (!m_stopping) {
    if (adding.try_lock()) return true;
    std::this_thread::sleep_for(kLockPoll);
  }
  return false;
}

void Conference::SetRoomId(std::string roomId) {
  std::lock_guard<std::mutex> lock(m_idMutex);
  m_roomId = std::move(roomId);
  m_pid = getpid();
}

std::string Conference::roomId() const {
  std::lock_guard<std::mutex> lock(m_idMutex);
  return m_roomId;
}

bool Conference::goCreateRoom() {
  m_owner.createRoom(m_roomIndex);
  return true;
}

void Conference::onCreateRoomResult(const std::string& roomId, int result) {
  if (result != 0) {
    LOG(ERROR) << "[Room]Failed to create room (" << result << ":"
               << Engine::getErrorMessage(result) << ")";
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_idMutex);
    m_roomId = roomId;
  }
  LOG(INFO) << "[Room]create room success ,roomId=" << roomId;
}

Conference::Role Conference::drawRole() {
  Role role;
  const BM::ConfCfg& cfg = *m_cfg;
  if (cfg.has_pcm && m_audioBudget > 0) {
    role.pubAudio = true;
    --m_audioBudget;
  }
  if (m_videoBudget > 0) {
    role.willPub = true;
    --m_videoBudget;
  }
  if (m_subUserBudget > 0 && cfg.pull_max_videos != 0) {
    role.willSub = true;
    --m_subUserBudget;
  }
  if (m_autoSubAudioBudget > 0) {
    role.autoSubAudio = true;
    --m_autoSubAudioBudget;
  }
  if (cfg.isavcmod) {
    role.subCount = m_ausersubvideomore >= 1 ? 1 : 0;
    --m_ausersubvideomore;
  } else {
    role.subCount = m_ausersubvideo;
    if (m_ausersubvideomore > 0) {
      ++role.subCount;
      --m_ausersubvideomore;
    }
  }
  return role;
}

bool Conference::toClinet(int userCount) {
  const BM::ConfCfg& cfg = *m_cfg;
  if (userCount >= cfg.user_count || userCount < 0) {
    LOG(ERROR) << "[Room] all user is joined .start,usercount=" << userCount << ","
               << cfg.user_count;
    return false;
  }
  if (m_stopping) return false;
  unsigned int index = static_cast<unsigned int>(userCount) + 1;
  std::string roomId;
  int64_t pid;
  {
    std::lock_guard<std::mutex> lock(m_idMutex);
    roomId = m_roomId;
    pid = m_pid;
  }
  BM::UserCfg user;
  user.pubaudio = false;
  user.pubvideo = true;
  user.subvideo = true;
  user.userid = "userid-" + roomId + "-" + std::to_string(index);
  user.username = "username-" + roomId + "-" + std::to_string(index);
  if (pid != 0) {
    user.userid += "-" + std::to_string(pid);
    user.username += "-" + std::to_string(pid);
  }
  user.userid += cfg.id_tag;
  user.username += cfg.id_tag;
  LOG(INFO) << "[Room] Create client :" << index << " userid=" << user.userid
            << " username=" << user.username;
  // A user taken out after the wait still releases the handle a new client
  // of the same index would obtain, so the slot is checked again once adding;
  // the adding lock is not held while waiting, since the departing user's
  // call-backs may wait for it.
  std::unique_lock<std::mutex> adding(m_addingLock, std::defer_lock);
  for (;;) {
    if (!waitForDeparture(index)) return false;
    adding.lock();
    const Slot slot = lookUpSlot(index);
    if (slot == Slot::kFree) break;
    adding.unlock();
    if (slot == Slot::kRejoined) return true;
  }
  std::unique_ptr<IConferenceUser> client;
  {
    Role role = drawRole();
    user.pubaudio = role.pubAudio;
    // Built and joined without the client lock, so that the SDK callbacks of
    // other users are not held up.
    ConferenceUserSpec spec;
    spec.index = index;
    spec.roomId = roomId;
    spec.statfreq = m_statfreq;
    spec.quality = cfg.videoquality;
    spec.user = user;
    spec.willPub = role.willPub;
    spec.willSub = role.willSub;
    spec.autoSubAudio = role.autoSubAudio;
    spec.subCount = role.subCount;
    spec.usedtls = cfg.usedtls;
    spec.dropData = cfg.dropdata;
    spec.avcMode = cfg.isavcmod;
    spec.minBitrateKbps = cfg.min_bitrate;
    spec.maxBitrateKbps = cfg.max_bitrate;
    client = makeConferenceUser(*this, spec);
    client->goJoin();
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_stopping && m_clients.find(index) == m_clients.end()) {
      m_clients.emplace(index, std::move(client));
      m_clientList.clear();
    }
  }
  adding.unlock();
  // A user that could not be kept leaves again, without the locks.
  client.reset();
  return true;
}

Conference::Slot Conference::lookUpSlot(unsigned int userIndex) {
  std::lock_guard<std::recursive_mutex> lock(m_clientLock);
  auto existing = m_clients.find(userIndex);
  if (existing != m_clients.end()) {
    existing->second->reJoin();
    return Slot::kRejoined;
  }
  std::lock_guard<std::mutex> depart(m_departLock);
  return m_departing.count(userIndex) == 0 ? Slot::kFree : Slot::kDeparting;
}

void Conference::startMediaInput(unsigned int userIndex, std::string& userId,
                                 std::string& videoName) {
  ClientLock lock = lockUnlessStopping();
  if (!lock) return;
  auto it = m_clients.find(userIndex);
  for (; it != m_clients.end(); ++it) {
    it->second->importStart();
    userId = it->second->getuserid();
    videoName = it->second->getpubvideoStreamname();
  }
}

bool Conference::inputVideoFrame(unsigned long timestamp, unsigned int fourcc, int width,
                                 int height, const unsigned char* data, unsigned long length,
                                 int rotation, bool keyFrame) {
  ClientLock lock = lockUnlessStopping();
  if (!lock) return true;
  if (m_clientList.size() != m_clients.size()) {
    m_clientList.clear();
    for (auto& entry : m_clients) m_clientList.push_back(entry.second.get());
  }
  const size_t count = m_clientList.size();
  for (size_t i = 0; i < count && i < 2; ++i) m_clientList[i]->prefetchObject();
  for (size_t i = 0; i < count; ++i) {
    if (i + 2 < count) m_clientList[i + 2]->prefetchObject();
    if (i + 1 < count) m_clientList[i + 1]->prefetchForFrame();
    m_clientList[i]->inputVideoFrame(timestamp, fourcc, width, height, data, length, rotation,
                                     keyFrame);
  }
  return true;
}

bool Conference::inputAudioFrame(unsigned long timestamp, int sampleRate, int channels,
                                 const unsigned char* data, unsigned long length) {
  ClientLock lock = lockUnlessStopping();
  if (!lock) return true;
  for (auto& entry : m_clients) {
    if (entry.second->inputAudioFrame(timestamp, sampleRate, channels, data, length)) break;
  }
  return true;
}

bool Conference::waitForDeparture(unsigned int userIndex) {
  // A departure only runs the leaving user's own tear-down, which needs no
  // lock of ours, so the wait is short; the bound keeps a stuck SDK from
  // stopping the join cycle for good.
  std::unique_lock<std::mutex> depart(m_departLock);
  const bool departed = m_departed.wait_for(depart, std::chrono::seconds(5), [&] {
    return m_stopping || m_departing.count(userIndex) == 0;
  });
  if (!departed) {
    LOG(ERROR) << "[Room] Client " << userIndex << " is still leaving, not created again.";
  }
  return departed && !m_stopping;
}

bool Conference::onClientLeave(unsigned int userIndex) {
  // The owner may drop this Conference from inside onConferenceLeave.
  std::shared_ptr<Conference> self = weak_from_this().lock();
  LOG(ERROR) << "[Room] Client " << userIndex << " is leaving.";
  std::unique_ptr<IConferenceUser> leaving;
  bool lastOne = false;
  if (!waitForUserAdding()) return false;
  {
    ClientLock lock = lockUnlessStopping();
    // Being stopped: the stop takes the user out.
    if (!lock) return false;
    auto it = m_clients.find(userIndex);
    if (it == m_clients.end()) return false;
    leaving = std::move(it->second);
    m_clients.erase(it);
    // Its last figures stay in the report, kept in the same step that takes
    // it out, so that a report written meanwhile still lists it.
    m_leftUsers[userIndex] = leaving->getStateInfo() + "|----[left] dropped by the service\r\n";
    m_clientList.clear();
    lastOne = m_clients.empty();
    std::lock_guard<std::mutex> depart(m_departLock);
    m_departing.insert(userIndex);
  }
  leaving.reset();
  {
    std::lock_guard<std::mutex> depart(m_departLock);
    m_departing.erase(m_departing.find(userIndex));
  }
  m_departed.notify_all();
  if (lastOne) m_owner.onConferenceLeave(m_roomIndex);
  return true;
}

void Conference::CallBackClientJoinStatus(unsigned int userIndex, std::string userId, int result) {
  // A stopping room's outcomes have nobody waiting for them.
  if (!waitForUserAdding()) return;
  if (result == 0) {
    std::string line = "[clinet] join success ==>id:uid:time" + std::to_string(userIndex) + "," +
                       userId + "," + System::getCurtime() + "\r\n";
    m_owner.appendReportInfo(line.c_str(), static_cast<int>(line.size()));
  }
  m_owner.CallUserJoinReuslt(m_roomIndex, userIndex, userId, roomId(), result);
}

std::string Conference::getConferstrInfo() {
  std::lock_guard<std::recursive_mutex> lock(m_clientLock);
  char header[50] = {0};
  std::snprintf(header, sizeof(header), "[conference:%d] user size = %d\r\n",
                static_cast<int>(m_roomIndex), static_cast<int>(m_clients.size()));
  std::string info = header;
  // Users in index order, those the service dropped with their last figures.
  std::map<unsigned int, std::string> blocks;
  for (auto& entry : m_clients) blocks[entry.first] = entry.second->getStateInfo();
  for (const auto& [index, block] : m_leftUsers) blocks[index] += block;
  for (const auto& entry : blocks) info += entry.second;
  return info;
}

void Conference::sampleUsers(bool reported, std::vector<UserStatsReading>& out) {
  ClientLock lock = lockUnlessStopping();
  if (!lock) return;
  const size_t first = out.size();
  std::map<std::string, const IConferenceUser*> publishers;  // by camera
  for (auto& entry : m_clients) {
    out.push_back(entry.second->statsReading(reported));
    out.back().room = m_roomIndex;
    const std::string camera = entry.second->localDeviceId();
    if (!camera.empty()) publishers[camera] = entry.second.get();
  }
  std::map<unsigned int, const UserStatsReading*> readings;
  for (size_t i = first; i < out.size(); ++i) readings[out[i].userIndex] = &out[i];
  std::vector<double> expected;
  for (auto& entry : m_clients) {
    expected.push_back(expectedVideoBytes(*entry.second, publishers, readings));
  }
  for (size_t i = 0; i < expected.size(); ++i) out[first + i].videoExpectedBytes = expected[i];
}

double Conference::expectedVideoBytes(
    const IConferenceUser& subscriber,
    const std::map<std::string, const IConferenceUser*>& publishers,
    const std::map<unsigned int, const UserStatsReading*>& readings) {
  double expected = -1;
  const int64_t fedAtReading = readings.at(subscriber.index())->fedVideoBytes;
  for (const auto& [camera, fedAtSubscription] : subscriber.subscriptionFeeds()) {
    auto publisher = publishers.find(camera);
    if (publisher == publishers.end()) continue;  // the mixer, or a user that left
    auto reading = readings.find(publisher->second->index());
    if (reading == readings.end()) continue;
    if (expected < 0) expected = 0;
    const int64_t feedStart = publisher->second->videoFeedStart();
    if (feedStart < 0) continue;  // it never sent a frame
    // The publisher's bytes scaled by the share of its feed that came after
    // the subscription and before the subscriber's own reading (all
    // publishers send the same frames; the two readings are not taken at
    // the same moment, and a key frame between them is large).
    const int64_t fedTotal = reading->second->fedVideoBytes - feedStart;
    const int64_t fedAfter = fedAtReading - std::max(feedStart, fedAtSubscription);
    if (fedTotal <= 0 || fedAfter <= 0) continue;
    expected += static_cast<double>(reading->second->video.bytes_sent) *
                static_cast<double>(fedAfter) / static_cast<double>(fedTotal);
  }
  return expected;
}

void Conference::stopConfernece() {
  m_stopping = true;
  {
    // Wakes a toClinet waiting for a departure.
    std::lock_guard<std::mutex> depart(m_departLock);
  }
  m_departed.notify_all();
  // Stopping a user detaches its SDK listeners, which waits for their running
  // call-backs. That is safe under the client lock: call-backs take it
  // through lockUnlessStopping, which gives up now that m_stopping is set
  // (onClientLeave takes it once more only for a user it already took out,
  // whose call-backs are not waited for here).
  std::lock_guard<std::recursive_mutex> lock(m_clientLock);
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    bool last = std::next(it) == m_clients.end();
    it->second->stopClient(last);
  }
}

void Conference::stopFackAudioInstance() { releaseSharedUserMedia(); }

size_t Conference::userCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_clientLock);
  return m_clients.size();
}

bool Conference::withUser(unsigned int userIndex,
                          const std::function<void(IConferenceUser&)>& inspect) {
  std::lock_guard<std::recursive_mutex> lock(m_clientLock);
  auto it = m_clients.find(userIndex);
  if (it == m_clients.end()) return false;
  inspect(*it->second);
  return true;
}
