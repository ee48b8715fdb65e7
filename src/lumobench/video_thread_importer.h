// Replays the raw video record file (see file_wirter.h) on a thread of its
// own, at the pace of the record timestamps, looping at the end of the file,
// and hands every frame to its owner as H.264.
#ifndef LUMOBENCH_VIDEO_THREAD_IMPORTER_H_
#define LUMOBENCH_VIDEO_THREAD_IMPORTER_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "lumobench/media_input.h"
#include "lumobench/reader_thread_gate.h"

class videoThreadImporter {
 public:
  // Largest payload a record may hold (1 MiB) and the largest picture the
  // header may announce without a complaint.
  static constexpr uint32_t kMaxPayload = 1048576;
  static constexpr uint32_t kMaxWidth = 3840;
  static constexpr uint32_t kMaxHeight = 2160;

  // Opens the file, reads its header and starts the reader thread, which
  // waits for start(). When the file cannot be opened the thread gives up
  // after three pauses of `openRetryDelay`.
  videoThreadImporter(const std::string& file, IMediaInput* owner,
                      std::chrono::milliseconds openRetryDelay = std::chrono::milliseconds(2000));
  // Stops the thread if it runs and joins it.
  ~videoThreadImporter();

  videoThreadImporter(const videoThreadImporter&) = delete;
  videoThreadImporter& operator=(const videoThreadImporter&) = delete;

  // Lets the reader thread run.
  void start();
  // Ends the reader thread, waits for it, then closes the file and forgets
  // the owner. Returns whether it was running.
  bool stop();

  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void openFile();
  void run();
  bool readU32(uint32_t& value);
  // Back to the first record after the header.
  void rewind(uint32_t& previousTs);
  // Sleeps for the gap between this frame's timestamp and the one before.
  void pace(uint32_t ts, uint32_t& previousTs);
  void deliver();

  IMediaInput* m_owner;
  const std::string m_fileName;
  const std::chrono::milliseconds m_openRetryDelay;
  ReaderThreadGate m_gate;
  std::unique_ptr<std::FILE, FileCloser> m_file;
  // One payload at a time, reused for every frame.
  std::array<unsigned char, kMaxPayload> m_buffer;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_len = 0;
  uint32_t m_readlen = 0;  // payload bytes delivered since the last rewind
  int m_fileSize = 0;
  const bool m_loop = true;
  std::thread m_thread;  // last: started once everything else is set up
};

#endif  // LUMOBENCH_VIDEO_THREAD_IMPORTER_H_
