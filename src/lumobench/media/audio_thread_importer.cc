#include "lumobench/media/audio_thread_importer.h"

#include <glog/logging.h>

#include "base/log_rate_limit.h"
#include "recordfile/pcm_chunk_reader.h"

audioThreadImporter::audioThreadImporter(const std::string& file, IMediaInput* owner)
    : m_fileName(file), m_owner(owner), m_thread("lumo-audio-in", [this] { run(); }) {}

audioThreadImporter::~audioThreadImporter() { stop(); }

void audioThreadImporter::start() { m_thread.start(); }

bool audioThreadImporter::stop() {
  if (!m_thread.stop()) {
    return false;
  }
  m_owner = nullptr;
  return true;
}

void audioThreadImporter::run() {
  m_input.open(m_fileName, std::ios::binary);
  if (!m_input) {
    LOG(ERROR) << "Failed to open " << m_fileName;
    return;
  }
  PcmChunkReader chunks(m_input, kChunkBytes);
  char buffer[kChunksPerWake][kChunkBytes];
  m_pacer.restart(FramePacer::Clock::now());
  while (m_thread.running()) {
    for (auto& chunk : buffer) {
      if (!chunks.next(chunk)) {
        // Without one full chunk the loop would spin without delivering.
        LOG(ERROR) << "pcm file " << m_fileName << " holds less than " << kChunkBytes
                   << " bytes, quit thread";
        return;
      }
    }
    FramePacer::Clock::duration lag;
    const auto due = m_pacer.next(kChunksPerWake * kChunkTime, FramePacer::Clock::now(), lag);
    if (lag > FramePacer::Clock::duration::zero()) {
      LOG_RATE_LIMITED(WARNING)
          << "audio reader " << std::chrono::duration_cast<std::chrono::milliseconds>(lag).count()
          << " ms behind its schedule, starting a new one from now";
    }
    if (!m_thread.sleepUntil(due)) {
      break;
    }
    for (const auto& chunk : buffer) {
      if (m_owner != nullptr) {
        m_owner->inputAudioData(0, kSampleRate, kChannels,
                                reinterpret_cast<const unsigned char*>(chunk), kChunkBytes);
      }
    }
  }
}
