#include "audio/audio.h"

#include <glog/logging.h>

Audio::Audio(std::weak_ptr<Room> room) : m_room(std::move(room)) {}

bool Audio::init(zarvo::lumo::IRoom* handle) {
  m_module = zarvo::lumo::IMAudio::getAudio(handle);
  if (m_module != nullptr) m_module->setListener(this);
  return true;
}

bool Audio::open() {
  if (m_module == nullptr) return false;
  bool ok = m_module->openMicrophone() == 0;
  if (ok) m_micOpen = true;
  return ok;
}

bool Audio::uninit() {
  if (m_module == nullptr) return false;
  if (m_micOpen) {
    m_module->closeMicrophone();
    m_micOpen = false;
  }
  m_module->setListener(nullptr);
  m_module = nullptr;
  return true;
}

void Audio::onOpenMicrophoneResult(int rv) {
  if (rv != 0) LOG(WARNING) << "open microphone failed, rv=" << rv;
}
