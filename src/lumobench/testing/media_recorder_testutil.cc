#include "lumobench/testing/media_recorder_testutil.h"

#include <algorithm>
#include <thread>

void MediaRecorder::inputVideoData(const RoomShare& share, unsigned long timestamp,
                                   unsigned int fourcc, int width, int height,
                                   const unsigned char* data, unsigned long length, int rotation,
                                   bool keyFrame) {
  unsigned rooms;
  std::chrono::microseconds cost;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    rooms = m_rooms;
    cost = m_roomCost;
    m_maxParts = std::max(m_maxParts, share.parts);
  }
  unsigned served = 0;
  for (unsigned room = 1; room <= rooms; ++room) {
    served += share.has(room) ? 1 : 0;
  }
  std::this_thread::sleep_for(cost * served);
  if (share.part != 0) {
    return;
  }
  Frame frame{timestamp,
              fourcc,
              width,
              height,
              std::string(reinterpret_cast<const char*>(data), length),
              rotation,
              keyFrame,
              std::chrono::steady_clock::now()};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(std::move(frame));
  }
  m_added.notify_all();
}

void MediaRecorder::inputAudioData(unsigned long timestamp, int sampleRate, int channels,
                                   const unsigned char* data, unsigned long length) {
  Chunk chunk{timestamp, sampleRate, channels,
              std::string(reinterpret_cast<const char*>(data), length),
              std::chrono::steady_clock::now()};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.push_back(std::move(chunk));
  }
  m_added.notify_all();
}

bool MediaRecorder::waitForFrames(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_added.wait_for(lock, timeout, [&] { return m_frames.size() >= n; });
}

bool MediaRecorder::waitForChunks(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_added.wait_for(lock, timeout, [&] { return m_chunks.size() >= n; });
}

std::vector<MediaRecorder::Frame> MediaRecorder::frames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frames;
}

std::vector<MediaRecorder::Chunk> MediaRecorder::chunks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chunks;
}

void MediaRecorder::simulateRooms(unsigned rooms, std::chrono::microseconds cost) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rooms = rooms;
  m_roomCost = cost;
}

unsigned MediaRecorder::maxParts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_maxParts;
}
