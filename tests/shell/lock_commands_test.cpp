/*
 * Drives the customer lock commands through a command harness against a window double that logs
 * each request as "name=on" or "name=off" and can refuse one with the window system's error text.
 * Entering asks for decorations off, keep-above on and fullscreen on. Leaving undoes these steps
 * in reverse order. The tests check that order on every call, that a refused step stops the rest
 * and becomes a KIOSK_ERROR answer, and that load_customer_lock reports the session named when
 * entering until the lock is left.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/test_support.h"

namespace kavri {
namespace {

// Records every window request; refuses the one named in `refuse`.
class RecordingWindow final : public WindowControl {
 public:
  // Each accepted request in the order received, such as "fullscreen=on".
  std::vector<std::string> requests;
  // The single entry, in the same "name=on"/"name=off" form, that request() refuses.
  std::string refuse;

  void set_decorations(bool on) override { request("decorations", on); }
  void set_keep_above(bool on) override { request("keep_above", on); }
  void set_fullscreen(bool on) override { request("fullscreen", on); }

 private:
  void request(const std::string& name, bool on) {
    std::string entry = name + (on ? "=on" : "=off");
    // Throwing before the push keeps `requests` to the steps the window accepted, so a test can
    // compare it with the steps done before a refusal.
    if (entry == refuse) throw WindowError("BadWindow (invalid Window parameter)");
    requests.push_back(entry);
  }
};

TEST(CustomerLock, EnterAndLeaveIssueTheirStepsInOrderEveryTime) {
  testing::CommandHarness harness;
  RecordingWindow window;
  harness.set_window(&window);
  EXPECT_EQ(harness.ok("enter_customer_lock"), Json(nullptr));
  // A second enter repeats all three steps rather than skipping them as already done.
  EXPECT_EQ(harness.ok("enter_customer_lock"), Json(nullptr));
  EXPECT_EQ(harness.ok("leave_customer_lock"), Json(nullptr));
  const std::vector<std::string> enter = {"decorations=off", "keep_above=on", "fullscreen=on"};
  const std::vector<std::string> leave = {"fullscreen=off", "keep_above=off", "decorations=on"};
  std::vector<std::string> expected = enter;
  expected.insert(expected.end(), enter.begin(), enter.end());
  expected.insert(expected.end(), leave.begin(), leave.end());
  EXPECT_EQ(window.requests, expected);
}

TEST(CustomerLock, TheFirstRefusedStepEndsTheCommandWithTheWindowSystemsText) {
  struct Case {
    const char* command;
    const char* refused;
    std::vector<std::string> done;
  };
  // Each case expects the steps before the refused one and none after; leave starts with
  // fullscreen=off, so refusing its second step leaves only that one.
  const std::vector<Case> cases = {
      {"enter_customer_lock", "decorations=off", {}},
      {"enter_customer_lock", "keep_above=on", {"decorations=off"}},
      {"enter_customer_lock", "fullscreen=on", {"decorations=off", "keep_above=on"}},
      {"leave_customer_lock", "keep_above=off", {"fullscreen=off"}},
  };
  for (const Case& c : cases) {
    testing::CommandHarness harness;
    RecordingWindow window;
    window.refuse = c.refused;
    harness.set_window(&window);
    CommandOutcome outcome = harness.call(c.command);
    ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Error) << c.command << " " << c.refused;
    // The message is a fixed prefix followed by the exact WindowError text.
    EXPECT_EQ(outcome.value, Json({{"code", "KIOSK_ERROR"},
                                   {"message",
                                    "customer lock operation failed: BadWindow "
                                    "(invalid Window parameter)"}}));
    EXPECT_EQ(window.requests, c.done) << c.command << " " << c.refused;
  }
}

// The session a lock was entered for is answered until the lock is left, so that a page loaded
// again under the lock returns to it; an unknown session changes nothing.
TEST(CustomerLock, TheSessionHoldingTheLockIsKnownUntilTheLockIsLeft) {
  testing::CommandHarness harness;
  RecordingWindow window;
  harness.set_window(&window);
  harness.ok("create_local_session",
             R"({"input":{"id":"s-1","orderId":"KV-1","createdAt":"2026-01-01T00:00:00.000Z",)"
             R"("photos":[]}})");
  EXPECT_EQ(harness.ok("load_customer_lock"), Json(nullptr));

  // An unknown session is refused before any window step, as the empty request list below shows.
  EXPECT_EQ(harness.error_code("enter_customer_lock", R"({"sessionId":"s-unknown"})"),
            "SESSION_NOT_FOUND");
  EXPECT_TRUE(window.requests.empty());
  // A non-string sessionId fails argument checking (Rejected) instead of ending in a command
  // error.
  EXPECT_EQ(harness.call("enter_customer_lock", R"({"sessionId":7})").kind,
            CommandOutcome::Kind::Rejected);

  harness.ok("enter_customer_lock", R"({"sessionId":"s-1"})");
  EXPECT_EQ(harness.ok("load_customer_lock"), Json({{"sessionId", "s-1"}}));
  harness.ok("leave_customer_lock");
  EXPECT_EQ(harness.ok("load_customer_lock"), Json(nullptr));

  // A lock entered without a session holds none; leaving forgets the session even when the
  // window refuses a step.
  harness.ok("enter_customer_lock", R"({"sessionId":"s-1"})");
  // Entering again without a sessionId replaces the held session with none.
  harness.ok("enter_customer_lock");
  EXPECT_EQ(harness.ok("load_customer_lock"), Json(nullptr));
  harness.ok("enter_customer_lock", R"({"sessionId":"s-1"})");
  // Leave's first step is refused, yet the held session is already forgotten when
  // load_customer_lock runs next.
  window.refuse = "fullscreen=off";
  EXPECT_EQ(harness.error_code("leave_customer_lock", "{}"), "KIOSK_ERROR");
  EXPECT_EQ(harness.ok("load_customer_lock"), Json(nullptr));
}

TEST(CustomerLock, WithoutAWindowBothCommandsFailWithKioskError) {
  testing::CommandHarness harness;  // the command-line bridge has no window
  EXPECT_EQ(harness.error_code("enter_customer_lock", "{}"), "KIOSK_ERROR");
  EXPECT_EQ(harness.error_code("leave_customer_lock", "{}"), "KIOSK_ERROR");
}

}  // namespace
}  // namespace kavri
