#include "lumobench/media/audio_thread_importer.h"

#include <glog/logging.h>

#include "base/log_rate_limit.h"

audioThreadImporter::audioThreadImporter(const std::string& file, IMediaInput* owner)
    : m_fileName(file),
      m_owner(owner),
      m_thread([this] { return step(); }, ReaderThread::kAudioPriority) {}

audioThreadImporter::~audioThreadImporter() { stop(); }

void audioThreadImporter::start() { m_thread.start(); }

bool audioThreadImporter::stop() {
  if (!m_thread.stop()) {
    return false;
  }
  m_owner = nullptr;
  return true;
}

ReaderThread::Clock::time_point audioThreadImporter::step() {
  if (!m_chunks) {
    if (!open()) return ReaderThread::kEnd;
  } else if (m_owner != nullptr) {
    for (const auto& chunk : m_buffer) {
      m_owner->inputAudioData(0, kSampleRate, kChannels,
                              reinterpret_cast<const unsigned char*>(chunk), kChunkBytes);
    }
  }
  if (!readChunks()) return ReaderThread::kEnd;
  FramePacer::Clock::duration lag;
  const auto due = m_pacer.next(kChunksPerWake * kChunkTime, FramePacer::Clock::now(), lag);
  if (lag > FramePacer::Clock::duration::zero()) {
    LOG_RATE_LIMITED(WARNING) << "audio reader "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(lag).count()
                              << " ms behind its schedule, starting a new one from now";
  }
  return due;
}

bool audioThreadImporter::open() {
  m_input.open(m_fileName, std::ios::binary);
  if (!m_input) {
    LOG(ERROR) << "Failed to open " << m_fileName;
    return false;
  }
  m_chunks = std::make_unique<PcmChunkReader>(m_input, kChunkBytes);
  m_pacer.restart(ReaderThread::onGrid(FramePacer::Clock::now()));
  return true;
}

bool audioThreadImporter::readChunks() {
  for (auto& chunk : m_buffer) {
    if (!m_chunks->next(chunk)) {
      // Without one full chunk the reader would spin without delivering.
      LOG(ERROR) << "pcm file " << m_fileName << " holds less than " << kChunkBytes
                 << " bytes, quit thread";
      return false;
    }
  }
  return true;
}
