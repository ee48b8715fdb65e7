/*
 * Reports the core count from lumo::usableCores as an int.
 */
#include "system_wrappers/cpu_info.h"

#include "common/usable_cores.h"

namespace webrtc {

int CpuInfo::DetectNumberOfCores() { return static_cast<int>(lumo::usableCores()); }

}  // namespace webrtc
