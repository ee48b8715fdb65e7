// The inside of rtcbase::RtThread, for the invoker.
#ifndef SDK_RTCBASE_RT_THREAD_IMPL_H_
#define SDK_RTCBASE_RT_THREAD_IMPL_H_

#include <string>
#include <utility>

#include "common/task_thread.h"
#include "rtcbase/rt_thread.h"

namespace rtcbase {

class RtThread::Impl {
 public:
  explicit Impl(std::string name) : thread(std::move(name)) {}
  lumo::TaskThread thread;
};

}  // namespace rtcbase

#endif  // SDK_RTCBASE_RT_THREAD_IMPL_H_
