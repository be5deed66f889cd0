/*
 * One worker thread takes jobs in order from a queue guarded by a mutex. enqueue and request_stop
 * wake it through the condition variable. Once it is stopping and the queue is empty, it marks
 * itself finished and runs the finish callback.
 */
#include "host/command_thread.h"

namespace kavri {

// thread_ is declared last, so the queue, lock and callback exist before run() starts.
CommandThread::CommandThread(std::function<void()> on_finished)
    : on_finished_(std::move(on_finished)), thread_([this] { run(); }) {}

CommandThread::~CommandThread() { stop(); }

void CommandThread::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CommandThread::request_stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

void CommandThread::stop() {
  request_stop();
  if (thread_.joinable()) thread_.join();
}

bool CommandThread::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void CommandThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The wait returns on an empty queue only when stopping, so jobs queued before the stop
      // still run first.
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  if (on_finished_) on_finished_();
}

}  // namespace kavri
