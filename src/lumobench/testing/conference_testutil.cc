#include "lumobench/testing/conference_testutil.h"

#include <gtest/gtest.h>

#include <thread>

BM::ConfCfg defaultConfCfg() {
  BM::ConfCfg cfg;
  cfg.videoquality = BM::kMiddle;
  cfg.push_max_videos = 5;
  cfg.pull_max_videos = 5;
  cfg.pull_max_usr = 0;
  cfg.push_max_audios = 0;
  cfg.user_count = 2;
  cfg.auto_max_subaudio = 1;
  cfg.dropdata = true;
  return cfg;
}

TestOwner::~TestOwner() {
  stopAll();
  std::lock_guard<std::mutex> lock(m_mutex);
}

std::shared_ptr<Conference> TestOwner::addConference(unsigned int roomIndex, const BM::ConfCfg& cfg,
                                                     const std::string& roomId) {
  // A Conference reads its configuration for its whole life.
  m_configs.push_back(std::make_unique<BM::ConfCfg>(cfg));
  auto conference =
      std::make_shared<Conference>(roomIndex, *this, 3, *m_configs.back(), false, false);
  if (!roomId.empty()) conference->onCreateRoomResult(roomId, 0);
  std::lock_guard<std::mutex> lock(m_confMutex);
  m_conferences[roomIndex] = conference;
  return conference;
}

std::shared_ptr<Conference> TestOwner::conference(unsigned int roomIndex) {
  std::lock_guard<std::mutex> lock(m_confMutex);
  auto it = m_conferences.find(roomIndex);
  return it == m_conferences.end() ? nullptr : it->second;
}

size_t TestOwner::conferenceCount() {
  std::lock_guard<std::mutex> lock(m_confMutex);
  return m_conferences.size();
}

int TestOwner::joinUser(unsigned int roomIndex, int n, std::chrono::milliseconds timeout) {
  size_t before;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    before = m_outcomes.size();
  }
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    auto it = m_conferences.find(roomIndex);
    if (it == m_conferences.end() || !it->second->toClinet(n)) return -1;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_changed.wait_for(lock, timeout, [&] { return m_outcomes.size() > before; })) return -1;
  return m_outcomes[before].result;
}

bool TestOwner::waitForOutcomes(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_outcomes.size() >= count; });
}

std::vector<TestOwner::JoinOutcome> TestOwner::outcomes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_outcomes;
}

int TestOwner::leaveNotices(unsigned int roomIndex) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_leaveNotices[roomIndex];
}

std::string TestOwner::report() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_report;
}

std::pair<std::string, std::string> TestOwner::lastMediaInput() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastMediaInput;
}

void TestOwner::feedVideo(const std::vector<unsigned char>& frame, unsigned long timestamp,
                          int width, int height, unsigned int fourcc) {
  std::lock_guard<std::mutex> lock(m_confMutex);
  for (auto& entry : m_conferences) {
    entry.second->inputVideoFrame(timestamp, fourcc, width, height, frame.data(), frame.size(), 0,
                                  true);
  }
}

void TestOwner::feedAudio(const std::vector<unsigned char>& chunk, unsigned long timestamp) {
  std::lock_guard<std::mutex> lock(m_confMutex);
  for (auto& entry : m_conferences) {
    if (entry.second->inputAudioFrame(timestamp, 16000, 1, chunk.data(), chunk.size())) break;
  }
}

void TestOwner::stopAll() {
  std::map<unsigned int, std::shared_ptr<Conference>> conferences;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    conferences.swap(m_conferences);
  }
  for (auto& entry : conferences) entry.second->stopConfernece();
  conferences.clear();
}

bool TestOwner::createRoom(unsigned int roomIndex) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_createRequests.push_back(roomIndex);
  return true;
}

void TestOwner::CallUserJoinReuslt(unsigned int roomIndex, unsigned int userIndex, std::string uid,
                                   std::string roomId, int result) {
  if (result == 0 && m_startMediaOnJoin) {
    std::string userId;
    std::string videoName;
    {
      std::lock_guard<std::mutex> lock(m_confMutex);
      auto it = m_conferences.find(roomIndex);
      if (it != m_conferences.end()) it->second->startMediaInput(userIndex, userId, videoName);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastMediaInput = {userId, videoName};
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcomes.push_back({roomIndex, userIndex, uid, roomId, result});
    m_changed.notify_all();
  }
}

bool TestOwner::onConferenceLeave(unsigned int roomIndex) {
  std::shared_ptr<Conference> leaving;
  {
    std::lock_guard<std::mutex> lock(m_confMutex);
    auto it = m_conferences.find(roomIndex);
    if (it != m_conferences.end()) {
      leaving = std::move(it->second);
      m_conferences.erase(it);
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_leaveNotices[roomIndex];
    // Under the lock, so that the owner's destructor (which takes it)
    // cannot finish while a callback is still notifying.
    m_changed.notify_all();
  }
  return true;
}

void TestOwner::appendReportInfo(const char* data, int len) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_report.append(data, len);
}

bool withClient(Conference& conference, unsigned int userIndex,
                const std::function<void(Client&)>& inspect) {
  return conference.withUser(userIndex, [&](IConferenceUser& user) {
    auto* client = dynamic_cast<Client*>(&user);
    ASSERT_NE(client, nullptr) << "user " << userIndex << " is not a Client";
    inspect(*client);
  });
}
