#include "host/command_thread.h"

#include <atomic>
#include <future>
#include <vector>

#include <gtest/gtest.h>

namespace kavri {
namespace {

TEST(CommandThread, RunsJobsOneAtATimeInCallOrder) {
  std::vector<int> order;  // touched by the command thread only, read after stop()
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    CommandThread thread;
    // The first job blocks until every other job is queued behind it.
    thread.enqueue([&] { released.wait(); });
    for (int i = 0; i < 50; ++i) {
      thread.enqueue([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        running.fetch_sub(1);
      });
    }
    release.set_value();
    thread.stop();
    thread.enqueue([&] { order.push_back(-1); });  // refused after stop
  }
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(CommandThread, ReportsItsEndOnce) {
  std::atomic<int> ends{0};
  CommandThread thread([&] { ends.fetch_add(1); });
  thread.enqueue([] {});
  thread.stop();
  thread.stop();
  EXPECT_TRUE(thread.finished());
  EXPECT_EQ(ends.load(), 1);
}

}  // namespace
}  // namespace kavri
