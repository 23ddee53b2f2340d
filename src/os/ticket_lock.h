// The library's call lock on POSIX threads (the Linux library and the
// recording layer of the tests): callers are served in the order they came.
// A plain mutex lets a thread that releases it take it straight back while
// others wait, so a few busy threads can hold off another for seconds; here
// each caller draws a ticket and waits until its number is served.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace talvec::os {

struct TicketLock {
  std::atomic<std::uint64_t> next{0};     // the ticket the next caller draws
  std::atomic<std::uint64_t> serving{0};  // the ticket whose holder has the lock
  // Waiters sleep on `turn`; `serving` changes only under `guard`, so no
  // wake-up is lost between a waiter's test and its sleep.
  pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t turn = PTHREAD_COND_INITIALIZER;
};

inline void Acquire(TicketLock& lock) {
  // The ticket is drawn before anything can block: a caller's place in the
  // queue is the moment it asked.
  const std::uint64_t ticket = lock.next.fetch_add(1);
  if (lock.serving.load() == ticket) return;
  ::pthread_mutex_lock(&lock.guard);
  while (lock.serving.load() != ticket) ::pthread_cond_wait(&lock.turn, &lock.guard);
  ::pthread_mutex_unlock(&lock.guard);
}

inline void Release(TicketLock& lock) {
  ::pthread_mutex_lock(&lock.guard);
  lock.serving.fetch_add(1);
  ::pthread_mutex_unlock(&lock.guard);
  // Every waiter looks; the one whose ticket is served goes on.
  ::pthread_cond_broadcast(&lock.turn);
}

// True while some caller holds the lock.
inline bool Held(const TicketLock& lock) { return lock.serving.load() != lock.next.load(); }

}  // namespace talvec::os
