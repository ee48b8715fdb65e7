// The number of cores this thread may use, at least 1: its CPU affinity (as
// taskset or a container's cpuset limit it), or fewer when the process's
// cgroup gives it a smaller CPU quota (a container's or a pod's CPU limit),
// rounded up. Unlike std::thread::hardware_concurrency, which counts the
// machine's. Threads beyond it only wait for the CPU time they share.
#ifndef COMMON_USABLE_CORES_H_
#define COMMON_USABLE_CORES_H_

namespace lumo {

unsigned usableCores();

}  // namespace lumo

#endif  // COMMON_USABLE_CORES_H_
