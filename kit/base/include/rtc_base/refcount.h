// Atomically reference-counted objects and the pointer that holds them.
#ifndef KIT_RTC_BASE_REFCOUNT_H_
#define KIT_RTC_BASE_REFCOUNT_H_

#include <atomic>
#include <utility>

namespace rtc {

class RefCountInterface {
 public:
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;  // deletes the object when the count reaches 0

 protected:
  virtual ~RefCountInterface() = default;
};

// Adds an atomic count to T. AddRef returns the new count, Release the count
// left (the object is deleted at 0).
template <class T>
class RefCountedObject : public T {
 public:
  template <class... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  int AddRef() const override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  int Release() const override {
    int left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  int RefCount() const { return count_.load(std::memory_order_acquire); }

 protected:
  ~RefCountedObject() override = default;

 private:
  mutable std::atomic<int> count_{0};
};

// Holds one reference to a reference-counted object.
template <class T>
class scoped_refptr {
 public:
  scoped_refptr() = default;
  scoped_refptr(T* p) : ptr_(p) {  // NOLINT(runtime/explicit): adopts like a raw pointer
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
  template <class U>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}  // NOLINT: upcast
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    std::swap(ptr_, r.ptr_);
    return *this;
  }

  T* get() const { return ptr_; }
  // Gives up the reference without releasing it; the caller now holds it.
  T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace rtc

#endif  // KIT_RTC_BASE_REFCOUNT_H_
