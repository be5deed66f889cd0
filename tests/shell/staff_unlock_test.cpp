#include "window/staff_unlock.h"

#include <gtest/gtest.h>

#include "../unit/test_support.h"
#include "host/answer.h"

namespace kavri {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

class FixedClock final : public Clock {
 public:
  std::int64_t now_unix_seconds() const override { return kNow; }
};

// The window's own unlock reads the real command's answer text as the page's sheet would: the
// same lines for a wrong password, a lockout (in seconds, or in minutes from one minute on), a
// missing password, and anything else.
TEST(NativeStaffUnlock, ReadsTheGuardsAnswersAsThePageDoes) {
  testing::CommandHarness harness;
  harness.state().clock = std::make_shared<FixedClock>();
  auto verify = [&harness](const std::string& password) {
    CommandOutcome outcome =
        harness.call("verify_admin_password", Json{{"password", password}}.dump());
    return read_password_answer(answer_text(outcome));
  };
  EXPECT_EQ(verify("studio-2046").refusal, "尚未设置管理员密码");

  harness.ok("set_admin_password", R"({"password": "studio-2046"})");
  EXPECT_TRUE(verify("studio-2046").right);
  struct Case {
    std::int64_t locked_for;  // seconds of a running lockout; 0 for none
    const char* password;
    const char* refusal;
  };
  const Case cases[] = {
      {0, "wrong-one", "密码不正确"},
      {30, "studio-2046", "尝试次数过多，请 30 秒后再试"},
      {59, "wrong-one", "尝试次数过多，请 59 秒后再试"},
      {61, "studio-2046", "尝试次数过多，请 2 分钟后再试"},
      {900, "wrong-one", "尝试次数过多，请 15 分钟后再试"},
  };
  for (const Case& c : cases) {
    harness.state().store->write_admin_attempts(c.locked_for == 0 ? 0 : 5,
                                                c.locked_for == 0 ? 0 : kNow + c.locked_for, 1);
    const PasswordVerdict verdict = verify(c.password);
    EXPECT_FALSE(verdict.right) << c.refusal;
    EXPECT_EQ(verdict.refusal, c.refusal);
  }

  // Answers that are no verdict of the guard.
  for (const char* answer :
       {R"({"ok":false})", R"({"rejected":"the application did not start"})",
        R"({"error":{"code":"DATABASE_ERROR","message":"database operation failed: x"}})",
        R"({"error":{"code":"PASSWORD_ERROR","message":"password operation failed: x"}})", "{",
        ""}) {
    EXPECT_EQ(read_password_answer(answer).refusal, "无法验证，请稍后再试") << answer;
  }
}

}  // namespace
}  // namespace kavri
