// Field trials: named experiment switches, set once from a string of
// "Name/Group/" pairs, e.g. "VP8-Denoise/Enabled/H264-LowDelay/Disabled/".
#ifndef KIT_SYSTEM_WRAPPERS_FIELD_TRIAL_H_
#define KIT_SYSTEM_WRAPPERS_FIELD_TRIAL_H_

#include <string>

namespace webrtc {
namespace field_trial {

// Replaces every trial with those in trials_string (null or "" clears them).
// A malformed string (odd number of parts, empty name) clears them too and
// returns false.
bool InitFieldTrialsFromString(const char* trials_string);

// The group of the named trial, or "" when it is not set.
std::string FindFullName(const std::string& name);

inline bool IsEnabled(const std::string& name) {
  return FindFullName(name).compare(0, 7, "Enabled") == 0;
}

}  // namespace field_trial
}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_FIELD_TRIAL_H_
