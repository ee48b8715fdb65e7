// Replays a raw PCM file (signed 16-bit little-endian, mono, 16 kHz) on a
// thread of its own in chunks of 10 ms, looping at the end of the file.
// The chunks go out two at a time, each pair due 20 ms after the one before
// (frame_pacer.h), so the stream runs at real time whatever the delivery
// takes. The SDK's audio capturer encodes blocks of 20 ms, so its packets
// leave as often as with one chunk a wake, at half the wake-ups.
#ifndef LUMOBENCH_AUDIO_THREAD_IMPORTER_H_
#define LUMOBENCH_AUDIO_THREAD_IMPORTER_H_

#include <chrono>
#include <fstream>
#include <string>

#include "lumobench/media/frame_pacer.h"
#include "lumobench/media/media_input.h"
#include "lumobench/media/reader_thread.h"

class audioThreadImporter {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kChannels = 1;
  static constexpr int kChunkBytes = 320;  // 10 ms
  static constexpr std::chrono::milliseconds kChunkTime{10};
  static constexpr int kChunksPerWake = 2;
  // Further behind its schedule than this, the reader starts a new one
  // instead of sending the backlog at once.
  static constexpr std::chrono::seconds kMaxLag{1};

  // Starts the reader thread, which waits for start() and then opens the file.
  audioThreadImporter(const std::string& file, IMediaInput* owner);
  // Stops the thread if it runs and joins it.
  ~audioThreadImporter();

  audioThreadImporter(const audioThreadImporter&) = delete;
  audioThreadImporter& operator=(const audioThreadImporter&) = delete;

  // Lets the reader thread run.
  void start();
  // Ends the reader thread and waits for it. Returns whether it was running.
  bool stop();

 private:
  void run();

  const std::string m_fileName;
  std::ifstream m_input;  // used by the reader thread only
  IMediaInput* m_owner;
  FramePacer m_pacer{kMaxLag};
  ReaderThread m_thread;  // last: started once everything else is set up
};

#endif  // LUMOBENCH_AUDIO_THREAD_IMPORTER_H_
