// Intrusive reference counting, shared by libclipdeck's media kit
// (rtc::RefCountedObject, rtc::scoped_refptr) and the SDK's public API
// (rtcbase::RefCountedObject, rtcbase::scoped_refptr), which name these
// templates in their own namespaces.
#ifndef COMMON_REF_COUNTED_OBJECT_H_
#define COMMON_REF_COUNTED_OBJECT_H_

#include <atomic>
#include <cstdint>
#include <utility>

namespace lumo {

// Adds an atomic 32-bit reference count to T, which declares the virtual
// AddRef and Release (and may declare HasOneRef and RefCount virtual too).
// The count starts at 0: whoever keeps the object calls AddRef, and the last
// Release deletes it. Create with new; never delete directly.
//
// The members carry no `override`: they override those of T's that are
// virtual and add the others, so one template serves bases that declare
// HasOneRef/RefCount and bases that do not, each keeping its slot order.
template <class T>
class RefCountedObject : public T {
 public:
  template <class... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  // Returns the incremented count.
  int AddRef() const { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Returns the decremented count and deletes the object when it reaches 0.
  int Release() const {
    const int left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  int RefCount() const { return count_.load(std::memory_order_acquire); }

 protected:
  ~RefCountedObject() = default;

 private:
  mutable std::atomic<int32_t> count_{0};
};

// Holds one reference to a reference-counted object (AddRef on copy,
// Release on destruction).
template <class T>
class scoped_refptr {
 public:
  scoped_refptr() = default;
  scoped_refptr(T* p) : ptr_(p) {  // NOLINT(runtime/explicit): adopts like a raw pointer
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.ptr_) {}
  scoped_refptr(scoped_refptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U>
  scoped_refptr(const scoped_refptr<U>& other) : scoped_refptr(other.get()) {}  // NOLINT: upcast
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }
  scoped_refptr& operator=(scoped_refptr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }

  T* get() const { return ptr_; }
  // Gives up the reference without releasing it; the caller now holds it.
  T* release() { return std::exchange(ptr_, nullptr); }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace lumo

#endif  // COMMON_REF_COUNTED_OBJECT_H_
