#include "lumobench/audio_thread_importer.h"

#include <glog/logging.h>
#include <pthread.h>

#include <chrono>

namespace {

constexpr long long kChunkNs = 10'000'000;  // 10 ms

}  // namespace

audioThreadImporter::audioThreadImporter(const std::string& file, IMediaInput* owner)
    : m_fileName(file), m_owner(owner) {
  m_thread = std::thread(&audioThreadImporter::run, this);
}

audioThreadImporter::~audioThreadImporter() {
  stop();
  m_gate.close();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void audioThreadImporter::start() { m_gate.start(); }

bool audioThreadImporter::stop() {
  if (!m_gate.stop()) {
    return false;
  }
  if (m_thread.joinable()) {
    m_thread.join();
  }
  m_owner = nullptr;
  return true;
}

void audioThreadImporter::run() {
  pthread_setname_np(pthread_self(), "lumo-audio-in");  // shows in top and /proc
  if (!m_gate.waitForStart()) {
    return;
  }
  m_input.open(m_fileName, std::ios::binary);
  if (!m_input) {
    LOG(ERROR) << "Failed to open " << m_fileName;
    return;
  }
  char buffer[kChunkBytes];
  bool chunkInPass = false;  // a full chunk was read since the last rewind
  while (m_gate.running()) {
    const auto chunkStart = std::chrono::steady_clock::now();
    m_input.read(buffer, kChunkBytes);
    if (m_input.gcount() != kChunkBytes) {
      // A partial last chunk is dropped.
      m_input.clear();
      m_input.seekg(0);
      LOG(INFO) << "File reached end, reset.";
      if (!chunkInPass) {
        // Without one full chunk the loop would spin without delivering.
        LOG(ERROR) << "pcm file " << m_fileName << " holds less than " << kChunkBytes
                   << " bytes, quit thread";
        break;
      }
      chunkInPass = false;
      continue;
    }
    chunkInPass = true;
    if (m_owner != nullptr) {
      m_owner->inputAudioData(0, kSampleRate, kChannels,
                              reinterpret_cast<const unsigned char*>(buffer), kChunkBytes);
    }
    pace(chunkStart);
  }
}

void audioThreadImporter::pace(std::chrono::steady_clock::time_point chunkStart) {
  const long long elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - chunkStart)
                                  .count();
  if (elapsedNs >= kChunkNs) {
    return;
  }
  // Whole milliseconds left, rounded up: a chunk takes 10 ms to just under
  // 11 ms, so the stream never runs faster than real time.
  const auto sleep = std::chrono::milliseconds(10 - elapsedNs / 1'000'000);
  m_gate.sleepFor(sleep);
}
