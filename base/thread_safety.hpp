// A mutex and its scoped lock that clang's thread-safety analysis understands, and the
// attributes that tie data to the mutex guarding it. `make test` compiles the program with
// -Wthread-safety, so a read or write of a guarded member without its mutex fails the run;
// other compilers (g++ and MinGW g++ build the program) see empty attributes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__clang__)
#define ORVELO_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ORVELO_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) ORVELO_THREAD_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY ORVELO_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(mu) ORVELO_THREAD_ATTRIBUTE(guarded_by(mu))
#define ACQUIRE(...) ORVELO_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORVELO_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define REQUIRES(...) ORVELO_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ORVELO_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

namespace orvelo::base {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Holds the mutex for the rest of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

// Like MutexLock, for a scope that lets the mutex go for a while: a slow step between two
// locked ones, or a wait on a CondVar.
class SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~UniqueLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  void lock() ACQUIRE() {
    mu_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    mu_.unlock();
  }
  // Lets the threads waiting for the mutex have it for a moment, in a long step that holds
  // it; held again on return, so to the analysis nothing changes.
  void yield() ORVELO_THREAD_ATTRIBUTE(no_thread_safety_analysis) {
    mu_.unlock();
    std::this_thread::yield();
    mu_.lock();
  }
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

 private:
  Mutex& mu_;
  bool held_ = true;
};

// Waits with a UniqueLock (wait(lock) lets the mutex go while it sleeps). A predicate passed
// to it runs under the mutex, which the analysis cannot see: test the condition in a loop
// around wait(lock) instead, where it can.
using CondVar = std::condition_variable_any;

}  // namespace orvelo::base
