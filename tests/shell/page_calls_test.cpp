#include "host/page_calls.h"

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event_sink.h"

namespace kavri {
namespace {

// The set-up step waits for the page's first call, runs once, and before that call: a set-up
// that fails is seen by the calls as an application that did not start.
TEST(PageCalls, RunsTheSetUpStepOnceWithTheFirstCallAndBeforeIt) {
  NullEventSink events;
  CommandThread commands;
  std::vector<std::string> order;  // touched by the command thread only, read after stop()
  PageCalls calls(
      {commands, events, nullptr},
      [&]() -> std::shared_ptr<AppState> {
        order.emplace_back("set-up");
        throw std::runtime_error("the store cannot be opened");
      },
      [&](const std::string& message) { order.push_back("failed: " + message); });

  // Whatever was queued before this job has run once it has.
  std::promise<std::size_t> before_calls;
  commands.enqueue([&] { before_calls.set_value(order.size()); });
  EXPECT_EQ(before_calls.get_future().get(), 0u) << "the set-up step ran before any call";

  for (int i = 0; i < 2; ++i) {
    calls.invoke("load_latest_resumable_session", Json::object(), [&](std::string& text) {
      order.push_back(text.find("the application did not start") != std::string::npos
                          ? "call refused"
                          : "call answered: " + text);
    });
  }
  commands.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"set-up", "failed: the store cannot be opened",
                                             "call refused", "call refused"}));
}

}  // namespace
}  // namespace kavri
