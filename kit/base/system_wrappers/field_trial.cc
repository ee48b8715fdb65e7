/*
 * Keeps a process-wide map from trial name to group, filled from a string and looked up by name
 * under a lock.
 */
#include "system_wrappers/field_trial.h"

#include <map>

#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

namespace webrtc {
namespace field_trial {

namespace {

struct Trials {
  rtc::Mutex lock;
  std::map<std::string, std::string> groups GUARDED_BY(lock);
};

Trials& State() {
  static Trials* trials = new Trials();  // lives to the end of the process
  return *trials;
}

// Reads "name/group/" pairs: "A/on/B/off/" maps A to on and B to off. An empty name or a missing
// closing slash fails, and a repeated name keeps its last group.
bool Parse(const std::string& text, std::map<std::string, std::string>* out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t name_end = text.find('/', pos);
    if (name_end == std::string::npos || name_end == pos) return false;
    size_t group_end = text.find('/', name_end + 1);
    if (group_end == std::string::npos) return false;
    (*out)[text.substr(pos, name_end - pos)] = text.substr(name_end + 1, group_end - name_end - 1);
    pos = group_end + 1;
  }
  return true;
}

}  // namespace

bool InitFieldTrialsFromString(const char* trials_string) {
  std::map<std::string, std::string> parsed;
  bool ok = Parse(trials_string ? trials_string : "", &parsed);
  // A malformed string leaves no trials at all, not the pairs read before the error.
  if (!ok) parsed.clear();
  Trials& t = State();
  rtc::MutexLock guard(&t.lock);
  // The old map moves into parsed and is freed after the lock is released.
  t.groups.swap(parsed);
  return ok;
}

std::string FindFullName(const std::string& name) {
  Trials& t = State();
  rtc::MutexLock guard(&t.lock);
  auto it = t.groups.find(name);
  // An unknown name and an empty group look the same to the caller.
  return it == t.groups.end() ? std::string() : it->second;
}

}  // namespace field_trial
}  // namespace webrtc
