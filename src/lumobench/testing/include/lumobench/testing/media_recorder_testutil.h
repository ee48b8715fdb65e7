// An IMediaInput that records what the media readers deliver. A frame
// handed out in parts is recorded once, from its part 0; simulated rooms
// can make each part take time.
#ifndef LUMOBENCH_MEDIA_RECORDER_TESTUTIL_H_
#define LUMOBENCH_MEDIA_RECORDER_TESTUTIL_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "lumobench/media/media_input.h"

class MediaRecorder : public IMediaInput {
 public:
  struct Frame {
    unsigned long timestamp;
    unsigned int fourcc;
    int width;
    int height;
    std::string data;
    int rotation;
    bool keyFrame;
    std::chrono::steady_clock::time_point arrival;
  };
  struct Chunk {
    unsigned long timestamp;
    int sampleRate;
    int channels;
    std::string data;
    std::chrono::steady_clock::time_point arrival;
  };

  void inputVideoData(const RoomShare& share, unsigned long timestamp, unsigned int fourcc,
                      int width, int height, const unsigned char* data, unsigned long length,
                      int rotation, bool keyFrame) override;
  void inputAudioData(unsigned long timestamp, int sampleRate, int channels,
                      const unsigned char* data, unsigned long length) override;

  // Wait until at least `n` frames (chunks) arrived; false on time-out.
  bool waitForFrames(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForChunks(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Rooms 1 to `rooms` each take `cost` of the part that serves them.
  void simulateRooms(unsigned rooms, std::chrono::microseconds cost);

  std::vector<Frame> frames() const;
  // The most parts a frame was handed out in.
  unsigned maxParts() const;
  std::vector<Chunk> chunks() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_added;
  std::vector<Frame> m_frames;
  std::vector<Chunk> m_chunks;
  unsigned m_rooms = 0;
  std::chrono::microseconds m_roomCost{0};
  unsigned m_maxParts = 0;
};

#endif  // LUMOBENCH_MEDIA_RECORDER_TESTUTIL_H_
