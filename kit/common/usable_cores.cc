#include "common/usable_cores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "cgroup_cpu_limit.h"

namespace lumo {
namespace {

unsigned affinityCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);  // a mask wider than cpu_set_t
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

unsigned usableCores() {
  const unsigned affinity = affinityCores();
  const std::optional<unsigned> quota = cgroupCpuLimit();
  return quota ? std::min(affinity, *quota) : affinity;
}

}  // namespace lumo
