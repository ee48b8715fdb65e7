// Intrusive reference counting for SDK closures and other shared objects.
#ifndef RTCBASE_REF_COUNTED_OBJECT_H_
#define RTCBASE_REF_COUNTED_OBJECT_H_

#include <atomic>
#include <cstdint>
#include <utility>

namespace rtcbase {

// Adds an atomic 32-bit reference count to T, which declares the virtual
// AddRef/Release/HasOneRef/RefCount operations (for example RtAsyncClosure).
// The count starts at 0: whoever keeps the object calls AddRef, and the last
// Release deletes it. Create with new; never delete directly.
template <class T>
class RefCountedObject : public T {
 public:
  template <class... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  // Returns the incremented count.
  int AddRef() const override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Returns the decremented count and deletes the object when it reaches 0.
  int Release() const override {
    const int left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  bool HasOneRef() const override { return count_.load(std::memory_order_acquire) == 1; }
  int RefCount() const override { return count_.load(std::memory_order_acquire); }

 protected:
  ~RefCountedObject() override = default;

 private:
  mutable std::atomic<int32_t> count_{0};
};

// Holds one reference to a ref-counted object (AddRef on copy, Release on
// destruction).
template <class T>
class scoped_refptr {
 public:
  scoped_refptr() = default;
  scoped_refptr(T* p) : ptr_(p) {  // NOLINT: implicit like a raw pointer
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.ptr_) {}
  scoped_refptr(scoped_refptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }
  scoped_refptr& operator=(scoped_refptr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace rtcbase

#endif  // RTCBASE_REF_COUNTED_OBJECT_H_
