// The number of cores this thread may run on (its CPU affinity, as taskset
// or a container's cpuset limit it), at least 1. Unlike
// std::thread::hardware_concurrency, which counts the machine's.
#ifndef COMMON_USABLE_CORES_H_
#define COMMON_USABLE_CORES_H_

namespace lumo {

unsigned usableCores();

}  // namespace lumo

#endif  // COMMON_USABLE_CORES_H_
