// An IMediaInput that records what the media readers deliver.
#ifndef LUMOBENCH_MEDIA_RECORDER_TESTUTIL_H_
#define LUMOBENCH_MEDIA_RECORDER_TESTUTIL_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "lumobench/media_input.h"

// Declares a test sink for IMediaInput that keeps video frames and audio chunks in two separate
// lists. The input methods are called on the reader threads, while a test waits for a number of
// entries and then takes a list to check. The mutex and the condition variable are there for this
// hand-over between threads.
class MediaRecorder : public IMediaInput {
 public:
  struct Frame {
    unsigned long timestamp;
    unsigned int fourcc;
    int width;
    int height;
    // The interface lends its bytes for the call alone, so the record needs storage of its own.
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

  void inputVideoData(unsigned long timestamp, unsigned int fourcc, int width, int height,
                      const unsigned char* data, unsigned long length, int rotation,
                      bool keyFrame) override;
  void inputAudioData(unsigned long timestamp, int sampleRate, int channels,
                      const unsigned char* data, unsigned long length) override;

  // Wait until at least `n` frames (chunks) arrived; false on time-out.
  bool waitForFrames(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForChunks(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Returned by value, so a test can walk the result while deliveries go on.
  std::vector<Frame> frames() const;
  std::vector<Chunk> chunks() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_added;
  std::vector<Frame> m_frames;
  std::vector<Chunk> m_chunks;
};

#endif  // LUMOBENCH_MEDIA_RECORDER_TESTUTIL_H_
