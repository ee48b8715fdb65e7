// Closures posted to SDK threads.
#ifndef RTCBASE_ASYNC_CLOSURE_H_
#define RTCBASE_ASYNC_CLOSURE_H_

#include <utility>

#include "rtcbase/ref_counted_object.h"

namespace rtcbase {

// A reference-counted unit of work. The virtual slots are, in order:
// AddRef, Release, the destructor, Execute, HasOneRef, RefCount.
// Concrete closures are RefCountedObject<RtFireAndForgetAsyncClosure<F>>.
class RtAsyncClosure {
 public:
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;  // deletes the object at zero
  virtual ~RtAsyncClosure() = default;
  virtual void Execute() = 0;
  virtual bool HasOneRef() const = 0;
  virtual int RefCount() const = 0;
};

// Holds a callable; Execute calls it. Use through RefCountedObject:
//   new rtcbase::RefCountedObject<rtcbase::RtFireAndForgetAsyncClosure<F>>(std::move(f))
template <class F>
class RtFireAndForgetAsyncClosure : public RtAsyncClosure {
 public:
  explicit RtFireAndForgetAsyncClosure(F&& functor) : functor_(std::forward<F>(functor)) {}
  void Execute() override { functor_(); }

 private:
  F functor_;
};

// Convenience: a new closure (reference count 0) running f.
template <class F>
RtAsyncClosure* NewClosure(F f) {
  return new RefCountedObject<RtFireAndForgetAsyncClosure<F>>(std::move(f));
}

}  // namespace rtcbase

#endif  // RTCBASE_ASYNC_CLOSURE_H_
