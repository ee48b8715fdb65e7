#include "audio/audio.h"

#include <glog/logging.h>

Audio::Audio(std::weak_ptr<Room> room) : m_room(std::move(room)) {}

bool Audio::init(zarvo::lumo::IRoom* handle) {
  zarvo::lumo::IMAudio* module = zarvo::lumo::IMAudio::getAudio(handle);
  m_module = module;
  if (module != nullptr) module->setListener(this);
  return true;
}

bool Audio::open() {
  zarvo::lumo::IMAudio* module = m_module;
  if (module == nullptr) return false;
  bool ok = module->openMicrophone() == 0;
  if (ok) m_micOpen = true;
  return ok;
}

bool Audio::uninit() {
  zarvo::lumo::IMAudio* module = m_module;
  if (module == nullptr) return false;
  if (m_micOpen) {
    module->closeMicrophone();
    m_micOpen = false;
  }
  module->setListener(nullptr);
  m_module = nullptr;
  return true;
}

void Audio::onOpenMicrophoneResult(int rv) {
  if (rv != 0) LOG(WARNING) << "open microphone failed, rv=" << rv;
}
