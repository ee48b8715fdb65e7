// The number of cores the calling thread may run on (its CPU affinity, as
// taskset or a container's cpuset limit it), not the machine's count: a
// codec that starts more threads than that makes them wait on each other.
#ifndef KIT_SYSTEM_WRAPPERS_CPU_INFO_H_
#define KIT_SYSTEM_WRAPPERS_CPU_INFO_H_

namespace webrtc {

class CpuInfo {
 public:
  // At least 1.
  static int DetectNumberOfCores();
};

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_CPU_INFO_H_
