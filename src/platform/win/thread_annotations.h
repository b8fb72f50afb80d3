#pragma once
// Attributes for clang's thread-safety analysis (-Wthread-safety): which lock guards which
// state, and which functions take, release or need it. Other compilers see nothing.
#if defined(__clang__)
#define ORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORV_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(name) ORV_THREAD_ANNOTATION(capability(name))
// An object that holds a lock for its lifetime.
#define SCOPED_CAPABILITY ORV_THREAD_ANNOTATION(scoped_lockable)
// A field or variable read and written only with the lock held.
#define GUARDED_BY(lock) ORV_THREAD_ANNOTATION(guarded_by(lock))
// A pointer whose target is read and written only with the lock held.
#define PT_GUARDED_BY(lock) ORV_THREAD_ANNOTATION(pt_guarded_by(lock))
// A function its caller must call with the locks held.
#define REQUIRES(...) ORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the locks (none named: the object itself) and returns holding them.
#define ACQUIRE(...) ORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that takes the locks when it returns `result`.
#define TRY_ACQUIRE(...) ORV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that releases the locks.
#define RELEASE(...) ORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function its caller must not call with the locks held (it takes them itself).
#define EXCLUDES(...) ORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that returns a reference to the lock named.
#define RETURN_CAPABILITY(lock) ORV_THREAD_ANNOTATION(lock_returned(lock))
// A function the analysis skips; say at the use why it cannot follow it.
#define NO_THREAD_SAFETY_ANALYSIS ORV_THREAD_ANNOTATION(no_thread_safety_analysis)
