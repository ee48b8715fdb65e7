#include "system_wrappers/cpu_info.h"

#include <sched.h>
#include <unistd.h>

namespace webrtc {

int CpuInfo::DetectNumberOfCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  // A mask wider than cpu_set_t (over 1024 CPUs): the online count.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace webrtc
