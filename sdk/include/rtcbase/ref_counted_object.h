// Intrusive reference counting for SDK closures and other shared objects.
#ifndef RTCBASE_REF_COUNTED_OBJECT_H_
#define RTCBASE_REF_COUNTED_OBJECT_H_

#include "common/ref_counted_object.h"

namespace rtcbase {

// RefCountedObject<T> adds an atomic 32-bit reference count to T, which
// declares the virtual AddRef/Release/HasOneRef/RefCount operations (for
// example RtAsyncClosure): AddRef returns the incremented count, Release the
// decremented count and deletes the object at 0, HasOneRef tests for 1,
// RefCount reads it. The count starts at 0: whoever keeps the object calls
// AddRef, and the last Release deletes it. Create with new; never delete
// directly. scoped_refptr<T> holds one reference (AddRef on copy, Release on
// destruction).
using lumo::RefCountedObject;
using lumo::scoped_refptr;

}  // namespace rtcbase

#endif  // RTCBASE_REF_COUNTED_OBJECT_H_
