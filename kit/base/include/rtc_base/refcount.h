// Atomically reference-counted objects and the pointer that holds them.
#ifndef KIT_RTC_BASE_REFCOUNT_H_
#define KIT_RTC_BASE_REFCOUNT_H_

#include "common/ref_counted_object.h"

namespace rtc {

class RefCountInterface {
 public:
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;  // deletes the object when the count reaches 0

 protected:
  virtual ~RefCountInterface() = default;
};

// RefCountedObject<T> adds an atomic count to T: AddRef returns the new
// count, Release the count left (the object is deleted at 0); HasOneRef and
// RefCount read it. scoped_refptr<T> holds one reference.
using lumo::RefCountedObject;
using lumo::scoped_refptr;

}  // namespace rtc

#endif  // KIT_RTC_BASE_REFCOUNT_H_
