#include "pcmimporter/pcm_importer.h"

PcmImporter::PcmImporter(zarvo::lumo::FakeAudioCapturer* capturer) : m_capturer(capturer) {}

bool PcmImporter::inputAudioFrame(unsigned long timestamp, int sampleRate, int channels,
                                  const unsigned char* data, unsigned long length) {
  if (m_capturer == nullptr || !m_capturer->isReady()) return false;
  if (data != nullptr && length != 0) {
    m_capturer->inputCapturedFrame(timestamp, sampleRate, channels, data, length);
  }
  return true;
}
