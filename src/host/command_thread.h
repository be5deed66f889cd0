#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kavri {

// The one thread that runs command bodies: jobs run one at a time, in the order they were
// queued, so the page's calls keep the "one command at a time" rule while the GTK main loop stays
// free. The set-up step is queued first, so no call can run before it has finished.
class CommandThread {
 public:
  // `on_finished` runs on the command thread as its very last act (e.g. to wake the main loop).
  explicit CommandThread(std::function<void()> on_finished = {});
  ~CommandThread();  // runs the jobs already queued, then joins
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  void enqueue(std::function<void()> job);
  // Refuses further jobs; the queued ones still run. Does not wait.
  void request_stop();
  // request_stop(), then waits for the thread to end. Idempotent.
  void stop();
  // True once the thread has ended (after stop()).
  bool finished() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool finished_ = false;
  std::function<void()> on_finished_;
  std::thread thread_;
};

}  // namespace kavri
