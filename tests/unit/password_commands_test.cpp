/*
 * Exercises the set_admin_password and verify_admin_password commands through a CommandHarness
 * whose clock each test moves by hand. Each test sets or writes a stored hash and issues
 * verifications. It then reads the admin security row back from the store to check the hash, the
 * failed-attempt counter, the lockout end and the count of lockouts. Store::write_admin_attempts
 * takes, in this order, the failed attempts, the lockout end in Unix seconds and the lockout
 * count, so a test can start from any counter state. A helper builds PHC strings with libargon2
 * itself, so tests can store hashes with other costs, other variants or damaged fields.
 */
#include <argon2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>

#include "commands/password_hasher.h"
#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;

// Start time of every test's clock; lockout ends are checked as offsets from it, such as kStart +
// 30.
constexpr std::int64_t kStart = 1'800'000'000;

// A wall clock the test moves by hand; it can also tell when a command has read it.
class ManualClock final : public Clock {
 public:
  // Counts each read, so a test can tell whether a command consulted the clock at all.
  std::int64_t now_unix_seconds() const override {
    ++reads;
    return now;
  }
  // Atomic because a verification can run on another thread, as in the lock test, while the test
  // thread moves the time.
  std::atomic<std::int64_t> now{kStart};
  // Mutable because the overriding reader is const.
  mutable std::atomic<int> reads{0};
};

// A PHC string made by libargon2 directly, with any parameters.
std::string phc_string(const std::string& password, std::uint32_t passes, std::uint32_t memory_kib,
                       std::uint32_t lanes, argon2_type type = Argon2_id) {
  // A fixed 16-byte salt, so the same inputs always give the same string.
  const std::string salt = "0123456789abcdef";
  // argon2_encodedlen sizes the buffer for these costs, this salt and a 32-byte hash; the NUL fill
  // leaves room for the C writer's terminator.
  std::string encoded(argon2_encodedlen(passes, memory_kib, lanes, salt.size(), 32, type), '\0');
  int result = argon2_hash(passes, memory_kib, lanes, password.data(), password.size(), salt.data(),
                           salt.size(), nullptr, 32, encoded.data(), encoded.size(), type,
                           ARGON2_VERSION_13);
  // EXPECT rather than ASSERT, because ASSERT only works in functions returning void; a failure is
  // reported and the test goes on.
  EXPECT_EQ(result, ARGON2_OK) << argon2_error_message(result);
  // Cuts the text at its first NUL, dropping the unused tail of the buffer.
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

std::string password_args(const std::string& password) {
  return Json{{"password", password}}.dump();
}

class PasswordGuardTest : public ::testing::Test {
 protected:
  // Installs the manual clock before any command runs, so every lockout time is computed from
  // kStart.
  PasswordGuardTest() { harness.state().clock = clock; }

  Store::AdminSecurity row() { return harness.state().store->read_admin_security(); }
  // Returns "true" on success, after checking the value is JSON true, and otherwise the error
  // code, so each attempt compares as one string.
  std::string verify(const std::string& password) {
    CommandOutcome outcome = harness.call("verify_admin_password", password_args(password));
    if (outcome.kind == CommandOutcome::Kind::Ok) {
      EXPECT_EQ(outcome.value, Json(true));
      return "true";
    }
    // The streamed rejection text shows why a call was refused instead of run.
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Error) << outcome.rejection;
    return outcome.value.value("code", "");
  }
  // The message of a verification that must fail.
  std::string verify_message(const std::string& password) {
    CommandOutcome outcome = harness.call("verify_admin_password", password_args(password));
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Error) << outcome.rejection;
    return outcome.value.value("message", "");
  }
  // set_admin_password answers null on success; any error fails the expectation.
  void set(const std::string& password) {
    EXPECT_EQ(harness.ok("set_admin_password", password_args(password)), Json(nullptr));
  }

  CommandHarness harness;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(PasswordGuardTest, LengthCountsCharactersNotBytes) {
  struct Case {
    std::string password;
    bool accepted;
  };
  // Six characters is the shortest accepted length, counted in characters: an embedded NUL counts
  // as one, and the 18-byte Chinese password counts as six.
  const Case cases[] = {
      {"12345", false},
      {"123456", true},
      {"六个汉字密码", true},  // 6 characters, 18 bytes
      {"五个汉字密", false},   // 5 characters, 15 bytes
      {std::string("abc\0de", 6), true},
      {std::string("abcd\0", 5), false},
      {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},  // U+FFFD
      {"", false},
  };
  for (const Case& c : cases) {
    // The JSON dump escapes embedded NULs and multibyte text, so the trace stays readable.
    SCOPED_TRACE(Json(c.password).dump());
    set("the-previous-one");
    // Each case starts from a known hash, so an accepted password must change it and a refused one
    // must leave it as it was.
    std::optional<std::string> before = row().password_hash;
    if (c.accepted) {
      set(c.password);
      EXPECT_NE(row().password_hash, before);
      EXPECT_EQ(verify(c.password), "true");
    } else {
      EXPECT_EQ(harness.error_code("set_admin_password", password_args(c.password)),
                "PASSWORD_TOO_SHORT");
      EXPECT_EQ(row().password_hash, before);
    }
  }
}

TEST_F(PasswordGuardTest, StoresArgon2idWithTheFixedParameters) {
  set("correct horse");
  std::string stored = *row().password_hash;
  // The prefix pins Argon2id, version 19 (0x13), 19456 KiB of memory, two passes and one lane.
  EXPECT_TRUE(stored.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << stored;
  password_hash::PhcHash parsed = password_hash::parse_phc_string(stored);
  EXPECT_EQ(parsed.salt.size(), 16u);
  EXPECT_EQ(parsed.output.size(), 32u);
  // Unpadded base64: 16 salt bytes take 22 characters and 32 hash bytes take 43, with one '$'
  // between them.
  EXPECT_EQ(stored.size(), std::string("$argon2id$v=19$m=19456,t=2,p=1$").size() + 22 + 1 + 43);

  set("correct horse");
  // Same password, different string: only a new salt explains it.
  EXPECT_NE(*row().password_hash, stored) << "a fresh salt for every set";
  EXPECT_EQ(verify("correct horse"), "true");
}

TEST_F(PasswordGuardTest, VeryLongPasswordsWork) {
  std::string long_password(10 * 1024 * 1024, 'x');
  set(long_password);
  EXPECT_EQ(verify(long_password), "true");
  // Only the last of 10,485,760 bytes changes, so the whole password must reach the hash, not a
  // prefix.
  long_password.back() = 'y';
  EXPECT_EQ(verify(long_password), "PASSWORD_INVALID");
}

TEST_F(PasswordGuardTest, NotConfiguredIsNeverCounted) {
  // Seven calls, more than the five that would lock, yet the counter and the lockout end stay
  // zero.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(verify("anything"), "PASSWORD_NOT_CONFIGURED");
  EXPECT_EQ(row().failed_attempts, 0u);
  EXPECT_EQ(row().locked_until_epoch, 0);
}

TEST_F(PasswordGuardTest, FiveWrongAttemptsLockForThirtySeconds) {
  set("right-password");
  // Attempts 1 to 4 each add one to the stored counter without locking.
  for (std::uint32_t attempt = 1; attempt <= 4; ++attempt) {
    EXPECT_EQ(verify("wrong-password"), "PASSWORD_INVALID");
    EXPECT_EQ(row().failed_attempts, attempt);
    EXPECT_EQ(row().locked_until_epoch, 0);
  }
  // The fifth wrong attempt itself answers PASSWORD_LOCKED and stores an end 30 seconds after the
  // current time.
  EXPECT_EQ(verify("wrong-password"), "PASSWORD_LOCKED");
  EXPECT_EQ(row().failed_attempts, 5u);
  EXPECT_EQ(row().locked_until_epoch, kStart + 30);

  // Locked: even the right password is not checked, and nothing is written.
  clock->now = kStart + 29;
  EXPECT_EQ(verify("right-password"), "PASSWORD_LOCKED");
  EXPECT_EQ(verify("wrong-password"), "PASSWORD_LOCKED");
  EXPECT_EQ(row().failed_attempts, 5u);
  EXPECT_EQ(row().locked_until_epoch, kStart + 30);

  // At the stored end the lockout is over.
  clock->now = kStart + 30;
  // The right password also clears both the counter and the end.
  EXPECT_EQ(verify("right-password"), "true");
  EXPECT_EQ(row().failed_attempts, 0u);
  EXPECT_EQ(row().locked_until_epoch, 0);
}

// Each further run of five wrong attempts locks twice as long, up to 15 minutes; the count of
// lockouts lives in the store, so a restart does not start it over, and a right password does.
TEST_F(PasswordGuardTest, TheLockoutGrowsSurvivesARestartAndEndsWithARightPassword) {
  set("right-password");
  // 30 doubles with each lockout (60, 120, 240, 480); the sixth would be 960 and is capped at 900,
  // as is the seventh.
  const std::int64_t expected_seconds[] = {30, 60, 120, 240, 480, 900, 900};
  std::uint32_t lockout = 0;
  for (std::int64_t seconds : expected_seconds) {
    ++lockout;
    SCOPED_TRACE(lockout);
    // Each run starts where the previous lockout ended, since the loop leaves the clock at start +
    // seconds.
    const std::int64_t start = clock->now;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(verify("wrong-password"), "PASSWORD_INVALID");
    EXPECT_EQ(
        verify_message("wrong-password"),
        "password operation failed: PASSWORD_LOCKED: retry in " + std::to_string(seconds) + " s");
    EXPECT_EQ(row().locked_until_epoch, start + seconds);
    EXPECT_EQ(row().lockouts, lockout);

    // The application restarts during the lockout: it is still running and keeps its count.
    harness.state().store.reset();
    harness.state().store = Store::open(harness.state().paths.data_dir);
    // One second before the end, the message reports the remaining time: 1 s.
    clock->now = start + seconds - 1;
    EXPECT_EQ(verify_message("right-password"),
              "password operation failed: PASSWORD_LOCKED: retry in 1 s");
    EXPECT_EQ(verify("right-password"), "PASSWORD_LOCKED");
    clock->now = start + seconds;
  }

  // The right password after the seventh lockout resets the count, so the next run of five locks
  // for 30 seconds again.
  EXPECT_EQ(verify("right-password"), "true");
  EXPECT_EQ(row().lockouts, 0u);
  for (int i = 0; i < 5; ++i) verify("wrong-password");
  EXPECT_EQ(row().locked_until_epoch, clock->now + 30);
}

TEST_F(PasswordGuardTest, SettingAPasswordStartsTheLockoutsOver) {
  set("right-password");
  // Four failures and six lockouts already stored; without the reset, the fifth wrong attempt
  // below would lock for 900 seconds instead of 30.
  harness.state().store->write_admin_attempts(4, 0, 6);
  set("new-password");
  EXPECT_EQ(row().lockouts, 0u);
  for (int i = 0; i < 5; ++i) verify("wrong-password");
  EXPECT_EQ(row().locked_until_epoch, kStart + 30);
}

TEST_F(PasswordGuardTest, AWrongAttemptAfterAnExpiredLockoutStartsAFreshRun) {
  set("right-password");
  for (int i = 0; i < 5; ++i) verify("wrong-password");
  // One second past the kStart + 30 end.
  clock->now = kStart + 31;
  // An expired lock does not carry its five failures over: this attempt starts a new run at one
  // and clears the end, while the lockout count is kept for the doubling.
  EXPECT_EQ(verify("wrong-password"), "PASSWORD_INVALID");
  EXPECT_EQ(row().failed_attempts, 1u);
  EXPECT_EQ(row().locked_until_epoch, 0);
  EXPECT_EQ(row().lockouts, 1u);
}

TEST_F(PasswordGuardTest, SettingDuringALockoutEndsIt) {
  set("right-password");
  // Five wrong attempts lock; setting a new password needs no verification and clears both the
  // counter and the end.
  for (int i = 0; i < 5; ++i) verify("wrong-password");
  set("new-password");
  EXPECT_EQ(row().failed_attempts, 0u);
  EXPECT_EQ(row().locked_until_epoch, 0);
  EXPECT_EQ(verify("new-password"), "true");
}

TEST_F(PasswordGuardTest, ANegativeLockoutEndReadsAsNone) {
  set("right-password");
  // An end of -5 lies before any clock time, so the attempt counts normally (2 to 3) and the end
  // is written back as 0.
  harness.state().store->write_admin_attempts(2, -5, 0);
  EXPECT_EQ(verify("wrong-password"), "PASSWORD_INVALID");
  EXPECT_EQ(row().failed_attempts, 3u);
  EXPECT_EQ(row().locked_until_epoch, 0);
}

TEST_F(PasswordGuardTest, CounterAtItsMaximumLocksInsteadOfWrapping) {
  set("right-password");
  // Counter and lockouts both start at the uint32 maximum, where adding one would wrap to 0.
  const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  harness.state().store->write_admin_attempts(most, 0, most);
  EXPECT_EQ(verify("wrong-password"), "PASSWORD_LOCKED");
  // The counter is stored as 5, the lockout count stays at the maximum rather than wrapping, and
  // the length stays at the 900-second cap.
  EXPECT_EQ(row().failed_attempts, 5u);
  EXPECT_EQ(row().lockouts, most);
  EXPECT_EQ(row().locked_until_epoch, kStart + 900);
}

TEST_F(PasswordGuardTest, ALockoutEndBeyondTheSignedRangeIsRefusedWithoutWriting) {
  set("right-password");
  // Four failures are stored, so the next wrong attempt would lock with an end of now + 30.
  harness.state().store->write_admin_attempts(4, 0, 0);
  // now + 30 passes the int64 maximum by 20, so no end can be stored; the command errors and the
  // counter stays at 4.
  clock->now = std::numeric_limits<std::int64_t>::max() - 10;
  CommandOutcome outcome = harness.call("verify_admin_password", password_args("wrong-password"));
  EXPECT_EQ(outcome.value["code"], "PASSWORD_ERROR");
  EXPECT_EQ(outcome.value["message"], "password operation failed: LOCK_TIMESTAMP_INVALID");
  EXPECT_EQ(row().failed_attempts, 4u);
}

TEST_F(PasswordGuardTest, UsesTheParametersRecordedInTheStoredString) {
  // Stored strings with other passes, memory, lanes and variants; verification must take these
  // from the string, not from the fixed costs that set_admin_password uses.
  const std::pair<std::string, std::string> cases[] = {
      {"argon2id other costs", phc_string("pass-word", 3, 4096, 2)},
      {"argon2i", phc_string("pass-word", 2, 1024, 1, Argon2_i)},
      {"argon2d", phc_string("pass-word", 2, 1024, 1, Argon2_d)},
  };
  for (const auto& [name, stored] : cases) {
    SCOPED_TRACE(name);
    harness.state().store->write_admin_password(stored);
    EXPECT_EQ(verify("pass-word"), "true");
    // One changed letter must fail, so a match is not accepted for any input.
    EXPECT_EQ(verify("pass-wort"), "PASSWORD_INVALID");
  }
}

TEST_F(PasswordGuardTest, StoredTextThatIsNotAPhcStringIsAnErrorAndNotAnAttempt) {
  const std::string good = phc_string("pass-word", 2, 1024, 1);
  // The last '$' precedes the hash; searching back from just before it finds the '$' before the
  // salt, so salt_at is the salt's first character.
  const std::size_t salt_at = good.rfind('$', good.rfind('$') - 1) + 1;
  const std::string head = good.substr(0, salt_at);  // "$argon2id$v=19$m=1024,t=2,p=1$"
  const std::string tail = good.substr(salt_at);     // "salt$hash"
  // Each string breaks the PHC form in one place: no leading '$', another algorithm, parameters
  // out of order, missing or extra, a leading zero, a sign, base64 padding, an extra field, a bad
  // salt alphabet, no hash field, or an empty salt.
  const std::string cases[] = {
      "",
      "pass-word",
      "argon2id$v=19$m=1024,t=2,p=1$" + tail,
      "$scrypt$v=19$m=1024,t=2,p=1$" + tail,
      "$argon2id$v=19$t=2,m=1024,p=1$" + tail,
      "$argon2id$v=19$m=1024,t=2$" + tail,
      "$argon2id$v=19$m=1024,t=2,p=1,k=1$" + tail,
      "$argon2id$v=19$m=01024,t=2,p=1$" + tail,
      "$argon2id$v=19$m=-1,t=2,p=1$" + tail,
      "$argon2id$v=19$m=1024,t=2,p=1$" + tail + "=",
      "$argon2id$v=19$m=1024,t=2,p=1$" + tail + "$extra",
      head + "!!!!!!!!!!!!!!!!!!!!!!$" + tail.substr(tail.find('$') + 1),
      head + tail.substr(0, tail.find('$')),
      head + "$" + tail.substr(tail.find('$') + 1),
      good.substr(0, good.size() - 1) + "B",  // non-canonical trailing bits
  };
  for (const std::string& stored : cases) {
    SCOPED_TRACE(stored);
    harness.state().store->write_admin_password(stored);
    // Two earlier failures are stored, so a counted attempt would show as 3.
    harness.state().store->write_admin_attempts(2, 0, 0);
    CommandOutcome outcome = harness.call("verify_admin_password", password_args("pass-word"));
    // Malformed stored text is a PASSWORD_ERROR that leaves the counter at 2, so the user's guess
    // is not counted against them.
    EXPECT_EQ(outcome.value["code"], "PASSWORD_ERROR");
    EXPECT_EQ(row().failed_attempts, 2u);
  }
}

TEST_F(PasswordGuardTest, UnusableOrAbsurdParametersCountAsAWrongAttempt) {
  const std::string good = phc_string("pass-word", 2, 1024, 1);
  const std::size_t salt_at = good.rfind('$', good.rfind('$') - 1) + 1;
  const std::string tail = good.substr(salt_at);
  // These strings parse as PHC but name costs or lengths the verifier will not run: memory above
  // 1048576 KiB, 0 or 101 passes, 0 or 65 lanes, too little memory for one lane, version 20, and a
  // salt or hash of 3 bytes.
  const std::string cases[] = {
      "$argon2id$v=19$m=1048577,t=2,p=1$" + tail,     // above 1 GiB
      "$argon2id$v=19$m=4294967295,t=2,p=1$" + tail,  // 4 TiB
      "$argon2id$v=19$m=99999999999999999999999999,t=2,p=1$" + tail,
      "$argon2id$v=19$m=1024,t=101,p=1$" + tail,
      "$argon2id$v=19$m=1024,t=0,p=1$" + tail,
      "$argon2id$v=19$m=1024,t=2,p=65$" + tail,
      "$argon2id$v=19$m=1024,t=2,p=0$" + tail,
      "$argon2id$v=19$m=7,t=2,p=1$" + tail,  // below the minimum of 8 KiB per lane
      "$argon2id$v=20$m=1024,t=2,p=1$" + tail,
      "$argon2id$v=19$m=1024,t=2,p=1$AAAA$" + tail.substr(tail.find('$') + 1),      // 3-byte salt
      "$argon2id$v=19$m=1024,t=2,p=1$" + tail.substr(0, tail.find('$')) + "$AAAA",  // 3 bytes out
  };
  for (const std::string& stored : cases) {
    SCOPED_TRACE(stored);
    harness.state().store->write_admin_password(stored);
    harness.state().store->write_admin_attempts(2, 0, 0);
    // Unlike malformed text, these answer PASSWORD_INVALID and count, moving the counter from 2 to
    // 3.
    EXPECT_EQ(verify("pass-word"), "PASSWORD_INVALID");
    EXPECT_EQ(row().failed_attempts, 3u);
  }
}

TEST_F(PasswordGuardTest, RejectionsNeverEchoTheSecret) {
  // The password is a number, an array, an object or a boolean, sits under another key, or the
  // arguments are an array instead of an object.
  const std::string cases[] = {
      R"({"password": 987654321})",
      R"({"password": 98765.4321})",
      R"({"password": ["secret-value-98765"]})",
      R"({"password": {"inner": "secret-value-98765"}})",
      R"({"password": true})",
      R"({"pass": "secret-value-98765"})",
      R"(["secret-value-98765"])",
  };
  for (const char* command : {"set_admin_password", "verify_admin_password"}) {
    for (const std::string& args : cases) {
      SCOPED_TRACE(std::string(command) + " " + args);
      CommandOutcome outcome = harness.call(command, args);
      // Each is refused before the command runs; the rejection names the password field but
      // contains none of the supplied value, not even "true".
      ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Rejected);
      EXPECT_NE(outcome.rejection.find("password"), std::string::npos) << outcome.rejection;
      EXPECT_EQ(outcome.rejection.find("98765"), std::string::npos) << outcome.rejection;
      EXPECT_EQ(outcome.rejection.find("true"), std::string::npos) << outcome.rejection;
    }
  }
  // None of the refused calls stored a hash.
  EXPECT_EQ(row().password_hash, std::nullopt);
}

TEST_F(PasswordGuardTest, ThePasswordIsTakenOutOfTheArguments) {
  // Dispatching directly, with a Json the test keeps, shows what each command leaves in its
  // arguments afterwards.
  Dispatcher dispatcher = make_dispatcher();
  NullEventSink events;
  CommandContext context{harness.state(), events, nullptr};
  for (const char* command : {"set_admin_password", "verify_admin_password"}) {
    // Two lengths, one short and one long, as the second password's own text describes; both must
    // be taken out.
    for (const char* password : {"short", "a-long-enough-password-to-leave-the-inline-buffer"}) {
      Json args = {{"password", password}};
      dispatcher.dispatch(context, command, args);
      // Null afterwards means the command moved the text out of the arguments, for both commands
      // and both lengths.
      EXPECT_TRUE(args["password"].is_null()) << command;
    }
  }
}

// Argon2 runs without the database lock: while a slow verification hashes, another command
// reads and writes the store and finishes first.
TEST_F(PasswordGuardTest, HashingDoesNotHoldTheDatabaseLock) {
  // 12 passes over 65536 KiB make this verification slow enough for the store calls below to
  // overlap it.
  harness.state().store->write_admin_password(phc_string("slow", 12, 65536, 1));
  std::promise<void> hashing;
  // Called once the row has been read and hashing is about to begin; the promise lets the test
  // thread wait for that point.
  harness.state().password_hashing_started = [&] { hashing.set_value(); };
  std::future<CommandOutcome> verification = std::async(std::launch::async, [&] {
    return harness.call("verify_admin_password", password_args("not-slow"));
  });
  // The row is read; the hash that follows takes seconds.
  hashing.get_future().wait();

  // Creating a session and loading its snapshot both read and write the store while the hash runs.
  Json session = {{"input",
                   {{"id", "s-1"},
                    {"orderId", "A-1"},
                    {"createdAt", "2026-01-01T00:00:00.000Z"},
                    {"photos", Json::array()}}}};
  harness.ok("create_local_session", session.dump());
  harness.ok("load_session_snapshot", R"({"sessionId": "s-1"})");
  // The verification is still running after both store commands returned, so they did not wait for
  // it.
  EXPECT_EQ(verification.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the store calls waited for the verification";

  // get() also waits for the async thread before the fixture goes away.
  CommandOutcome outcome = verification.get();
  // "not-slow" is the wrong password, so after hashing the counter moves to 1.
  EXPECT_EQ(outcome.value["code"], "PASSWORD_INVALID");
  EXPECT_EQ(row().failed_attempts, 1u);
}

}  // namespace
}  // namespace kavri
