#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace kavri {

// The one small pool of threads: each thread runs one task (usually a loop over shared work or a
// queue the caller owns) and the group joins them all before it goes. Used by rendering, product
// finishing and cache verification.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts `count` threads that each run `task`. Throws std::system_error when the system refuses
  // a thread; the threads already started keep running until join().
  void start(unsigned count, const std::function<void()>& task) {
    threads_.reserve(threads_.size() + count);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back(task);
  }

  // Waits for every thread started so far. Idempotent.
  void join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace kavri
