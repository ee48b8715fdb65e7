#include "system_wrappers/cpu_info.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace webrtc {
namespace {

// Counts the cores of the thread's affinity, not the machine's: a thread
// pinned to one core sees one, whatever the machine has.
TEST(CpuInfoTest, CountsTheCoresThisThreadMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof(allowed), &allowed));
  EXPECT_EQ(CpuInfo::DetectNumberOfCores(), CPU_COUNT(&allowed));
  int pinned = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof(one), &one) == 0) pinned = CpuInfo::DetectNumberOfCores();
  }).join();
  EXPECT_EQ(pinned, 1);
}

}  // namespace
}  // namespace webrtc
