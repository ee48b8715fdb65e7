// The CPU bandwidth limit that the process's cgroups put on it (cgroup v2
// "cpu.max", cgroup v1 "cpu.cfs_quota_us" over "cpu.cfs_period_us"), as a
// whole number of CPUs. A container or a pod with a CPU limit sees all of the
// node's cores in its affinity mask but gets only its quota of CPU time.
#ifndef COMMON_CGROUP_CPU_LIMIT_H_
#define COMMON_CGROUP_CPU_LIMIT_H_

#include <optional>
#include <string>

namespace lumo {

// ceil(quota / period), at least 1, of the tightest limit on the process's
// own cgroup and its ancestors up to the hierarchy's mount, over the v2
// hierarchy and the v1 "cpu" one; nullopt when none sets a limit or nothing
// can be read. Every path read is prefixed with `root` ("" on a live system,
// a directory holding a copy of /proc/self and /sys/fs/cgroup in tests).
std::optional<unsigned> cgroupCpuLimit(const std::string& root = "");

}  // namespace lumo

#endif  // COMMON_CGROUP_CPU_LIMIT_H_
