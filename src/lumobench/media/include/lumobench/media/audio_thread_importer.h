// Replays a raw PCM file (signed 16-bit little-endian, mono, 16 kHz) on the
// reader thread (reader_thread.h) in chunks of 10 ms, looping at the end of
// the file. The chunks go out two at a time, each pair due 20 ms after the
// one before (frame_pacer.h) from a point of the readers' grid, so the
// stream runs at real time whatever the delivery takes. The SDK's audio
// capturer encodes blocks of 20 ms, so its packets leave as often as with
// one chunk a wake, at half the wake-ups.
#ifndef LUMOBENCH_AUDIO_THREAD_IMPORTER_H_
#define LUMOBENCH_AUDIO_THREAD_IMPORTER_H_

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "lumobench/media/frame_pacer.h"
#include "lumobench/media/media_input.h"
#include "lumobench/media/reader_thread.h"
#include "recordfile/pcm_chunk_reader.h"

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

  // Joins the reader thread; the first step, at start(), opens the file.
  audioThreadImporter(const std::string& file, IMediaInput* owner);
  // Stops the reader if it runs.
  ~audioThreadImporter();

  audioThreadImporter(const audioThreadImporter&) = delete;
  audioThreadImporter& operator=(const audioThreadImporter&) = delete;

  // Lets the reader run.
  void start();
  // Ends the reader and waits for a step in hand. Returns whether it was running.
  bool stop();

 private:
  // Delivers the chunks due now and reads the next ones; when they are due.
  ReaderThread::Clock::time_point step();
  bool open();
  bool readChunks();

  const std::string m_fileName;
  // Used by the steps only.
  std::ifstream m_input;
  std::unique_ptr<PcmChunkReader> m_chunks;  // once the file is open
  char m_buffer[kChunksPerWake][kChunkBytes];
  IMediaInput* m_owner;
  FramePacer m_pacer{kMaxLag};
  ReaderThread m_thread;  // last: started once everything else is set up
};

#endif  // LUMOBENCH_AUDIO_THREAD_IMPORTER_H_
