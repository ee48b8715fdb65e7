#include "room/room.h"

#include <glog/logging.h>

#include <cstdio>

#include "audio/audio.h"
#include "video/video.h"

using zarvo::lumo::IRoom;

namespace {

// Room options as the SDK numbers them.
constexpr int kOptionDropVideo = 0;
constexpr int kOptionDropAudio = 1;
constexpr int kOptionUseDtls = 2;
constexpr int kOptionAutoSubscribeAudio = 5;
constexpr int kOptionKeepAliveTimeout = 10;
constexpr const char* kKeepAliveTimeoutMs = "180000";

}  // namespace

Room::Room(IRoomSink* sink, const std::string& roomId, const std::string& userId,
           const std::string& userName, bool autoSubAudio, bool usedtls)
    : m_sink(sink),
      m_roomId(roomId),
      m_userId(userId),
      m_userName(userName),
      m_autoSubAudio(autoSubAudio),
      m_usedtls(usedtls) {}

Room::~Room() {
  std::puts("Room::~Room()\r");
  uninit(false);
}

void Room::init(std::shared_ptr<Audio> audio, std::shared_ptr<Video> video) {
  m_audio = std::move(audio);
  m_video = std::move(video);
}

bool Room::join() {
  zarvo::lumo::User user;
  user.userId = m_userId;
  user.userName = m_userName;
  m_handle = IRoom::obtain(m_roomId, m_userId);
  if (m_handle == nullptr) return false;
  LOG(INFO) << "Room join usedtls :" << (m_usedtls ? 1 : 0);
  bool dtls = m_usedtls;
  bool autoSubAudio = m_autoSubAudio;
  m_handle->setOption(kOptionUseDtls, &dtls);
  m_handle->setOption(kOptionAutoSubscribeAudio, &autoSubAudio);
  m_handle->setOption(kOptionKeepAliveTimeout, kKeepAliveTimeoutMs);
  m_handle->setListener(this);
  initModules();
  return m_handle->join(user, "", 0) == 0;
}

void Room::initModules() {
  if (m_video) m_video->init(m_handle);
  if (m_audio) m_audio->init(m_handle);
}

void Room::dontDecode(bool drop) {
  if (m_handle == nullptr) return;
  m_handle->setOption(kOptionDropAudio, &drop);
  m_handle->setOption(kOptionDropVideo, &drop);
}

bool Room::enableStats(bool on) {
  if (m_handle == nullptr) return false;
  return m_handle->enableStats(on) == 0;
}

zarvo::lumo::RoomStats Room::getRoomStats() {
  if (m_handle == nullptr) return zarvo::lumo::RoomStats();
  return m_handle->getRoomStats();
}

zarvo::lumo::MediaStats Room::getAudioStats() {
  if (m_handle == nullptr) return zarvo::lumo::MediaStats();
  return m_handle->getAudioStats();
}

zarvo::lumo::MediaStats Room::getVideoStats() {
  if (m_handle == nullptr) return zarvo::lumo::MediaStats();
  return m_handle->getVideoStats();
}

int Room::uninit(bool close) {
  LOG(INFO) << "[room ] Room::uninit begin,close=" << (close ? 1 : 0);
  if (m_handle == nullptr) {
    m_audio.reset();
    m_video.reset();
    LOG(INFO) << "[room ] Room::uninit ";
    return -1;
  }
  if (m_video) {
    LOG(INFO) << "[room ] video::uninit ";
    m_video->uninit();
  }
  if (m_audio) {
    LOG(INFO) << "[room ] audio::uninit ";
    m_audio->uninit();
  }
  LOG(INFO) << "[room ] Room::uninit2 ";
  if (close) {
    m_handle->close();
  } else if (m_handle->isWorking()) {
    m_handle->leave(0);
  }
  m_handle->setListener(nullptr);
  m_handle->release();
  m_handle = nullptr;
  m_roomId.clear();
  m_audio.reset();
  m_video.reset();
  LOG(INFO) << "[room ] Room::uninit3 ";
  return 0;
}

void Room::onJoinResult(int result) {
  // The user may tear this room down from inside the call; keep it alive
  // until the call has returned.
  std::shared_ptr<Room> self = weak_from_this().lock();
  m_sink->onJoinResult(result);
}

void Room::onConnectionStatus(zarvo::lumo::ConnectionStatus status) {
  std::shared_ptr<Room> self = weak_from_this().lock();
  m_sink->onStatus(status);
}
