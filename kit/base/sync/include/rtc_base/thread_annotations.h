// Attributes for clang's thread-safety analysis (-Wthread-safety). They say
// which lock guards a member and which locks a function needs, takes or
// gives back; clang checks every access against them. Other compilers see
// nothing.
#ifndef KIT_RTC_BASE_THREAD_ANNOTATIONS_H_
#define KIT_RTC_BASE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define RTC_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RTC_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a "capability").
#define CAPABILITY(name) RTC_THREAD_ANNOTATION(capability(name))
// An RAII type that holds a lock for its lifetime.
#define SCOPED_CAPABILITY RTC_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held.
#define GUARDED_BY(x) RTC_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose pointee is read or written only with the lock held.
#define PT_GUARDED_BY(x) RTC_THREAD_ANNOTATION(pt_guarded_by(x))
// Lock order: this lock is taken after / before the named ones.
#define ACQUIRED_AFTER(...) RTC_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) RTC_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
// The caller holds the lock (exclusively / shared) on entry and on return.
#define REQUIRES(...) RTC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) RTC_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The caller must not hold the lock (the function takes it itself).
#define EXCLUDES(...) RTC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes / gives back the lock (on `this` when none is named).
#define ACQUIRE(...) RTC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RTC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) RTC_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Checked at run time (or known by construction) to hold the lock.
#define ASSERT_CAPABILITY(x) RTC_THREAD_ANNOTATION(assert_capability(x))
// The function returns a reference to the lock.
#define RETURN_CAPABILITY(x) RTC_THREAD_ANNOTATION(lock_returned(x))
// Leaves the function unchecked: for code whose locking the analysis cannot
// follow. Say why beside each use.
#define NO_THREAD_SAFETY_ANALYSIS RTC_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // KIT_RTC_BASE_THREAD_ANNOTATIONS_H_
