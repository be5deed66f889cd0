/*
 * Checks how AppError maps each kind to a code, a message and a two-member envelope, and how the
 * dispatcher refuses unknown command names and badly shaped arguments before any command runs.
 * Commands are called through CommandHarness by name with JSON argument text and return a
 * CommandOutcome whose kind, value and rejection text are inspected. One test shows that extra
 * members are ignored and that optional members may be absent or null. The last test checks that
 * append_json_string writes strings exactly as encode_json_lenient does, including control
 * characters and malformed UTF-8.
 */
#include <gtest/gtest.h>

#include "base/app_error.h"
#include "commands/arguments.h"
#include "test_support.h"

namespace kavri {
namespace {

using Kind = AppError::Kind;

// Factory errors prefix the detail with a category text. Password errors take their code from the
// detail only when it is a listed code, or PASSWORD_LOCKED followed by ":"; "PASSWORD_LOCKEDX",
// lower-case text and LOCK_TIMESTAMP_INVALID all fall back to PASSWORD_ERROR. Bare kinds use the
// code as the whole message.
TEST(AppErrorTest, CodesAndMessages) {
  struct Case {
    AppError error;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {AppError::database("disk I/O error"), "DATABASE_ERROR",
       "database operation failed: disk I/O error"},
      {AppError::io("No such file or directory"), "FILESYSTEM_ERROR",
       "filesystem operation failed: No such file or directory"},
      {AppError::image("bad marker"), "IMAGE_DECODE_FAILED", "image decoding failed: bad marker"},
      {AppError::catalog("PHOTO_FOLDER_NOT_FOUND"), "PHOTO_CATALOG_FAILED",
       "photo catalog failed: PHOTO_FOLDER_NOT_FOUND"},
      {AppError::cache("CACHE_SESSION_MISMATCH"), "PHOTO_CACHE_FAILED",
       "photo cache failed: CACHE_SESSION_MISMATCH"},
      {AppError::password("PASSWORD_LOCKED"), "PASSWORD_LOCKED",
       "password operation failed: PASSWORD_LOCKED"},
      {AppError::password("PASSWORD_LOCKED: retry in 60 s"), "PASSWORD_LOCKED",
       "password operation failed: PASSWORD_LOCKED: retry in 60 s"},
      {AppError::password("PASSWORD_LOCKEDX: retry"), "PASSWORD_ERROR",
       "password operation failed: PASSWORD_LOCKEDX: retry"},
      {AppError::password("PASSWORD_INVALID"), "PASSWORD_INVALID",
       "password operation failed: PASSWORD_INVALID"},
      {AppError::password("PASSWORD_TOO_SHORT"), "PASSWORD_TOO_SHORT",
       "password operation failed: PASSWORD_TOO_SHORT"},
      {AppError::password("PASSWORD_NOT_CONFIGURED"), "PASSWORD_NOT_CONFIGURED",
       "password operation failed: PASSWORD_NOT_CONFIGURED"},
      {AppError::password("LOCK_TIMESTAMP_INVALID"), "PASSWORD_ERROR",
       "password operation failed: LOCK_TIMESTAMP_INVALID"},
      {AppError::password("password_locked"), "PASSWORD_ERROR",
       "password operation failed: password_locked"},
      {AppError::kiosk("no window"), "KIOSK_ERROR", "customer lock operation failed: no window"},
      {AppError::export_failed("导出目录不存在"), "EXPORT_FAILED",
       "selection export failed: 导出目录不存在"},
      {AppError::credential("DEVICE_TOKEN_INVALID"), "CREDENTIAL_STORE_ERROR",
       "credential store operation failed: DEVICE_TOKEN_INVALID"},
      {AppError(Kind::EventSequenceGap), "EVENT_SEQUENCE_GAP", "EVENT_SEQUENCE_GAP"},
      {AppError(Kind::SessionLocked), "SESSION_LOCKED", "SESSION_LOCKED"},
      {AppError(Kind::SessionNotFound), "SESSION_NOT_FOUND", "SESSION_NOT_FOUND"},
      {AppError(Kind::PhotoNotFound), "PHOTO_NOT_FOUND", "PHOTO_NOT_FOUND"},
      {AppError(Kind::EventTypeInvalid), "EVENT_TYPE_INVALID", "EVENT_TYPE_INVALID"},
      {AppError(Kind::EventPayloadInvalid), "EVENT_PAYLOAD_INVALID", "EVENT_PAYLOAD_INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
    // The envelope has exactly the two members, code first.
    EXPECT_EQ(c.error.envelope().dump(), Json({{"code", c.code}, {"message", c.message}}).dump());
  }
}

TEST(DispatcherTest, UnknownCommandIsRejectedWithoutRunning) {
  testing::CommandHarness harness;
  CommandOutcome outcome = harness.call("drop_everything");
  EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Rejected);
  // The rejection quotes the unknown name so the caller can see what was refused.
  EXPECT_NE(outcome.rejection.find("drop_everything"), std::string::npos);
  // Names match exactly, case included.
  EXPECT_EQ(harness.call("Load_Session_Snapshot", R"({"sessionId":"x"})").kind,
            CommandOutcome::Kind::Rejected);
}

// Argument shapes that must be refused before the command body runs. Each must name the
// argument key and the command.
TEST(DispatcherTest, StrictArgumentDecoding) {
  // The prefix stops just after "sequenceNumber":, so each case appends only the number form under
  // test and the two closing braces.
  const std::string event_prefix =
      R"({"event":{"id":"e1","sessionId":"s1","eventType":"photo_hidden","photoKey":"k1",)"
      R"("payloadJson":"{}","createdAt":"2026-01-01T00:00:00.000Z","sequenceNumber":)";
  struct Case {
    const char* command;
    std::string args;
    const char* key;
  };
  // sequenceNumber must be a JSON integer: 3.0 and 3e0 are refused even though their value is
  // whole, and so are a string, a boolean, one past the int64 maximum and one below the int64
  // minimum. Photos lacking sequenceNumber, input members given without the "input" wrapper and a
  // top-level array are refused too.
  const Case cases[] = {
      {"load_session_snapshot", "{}", "sessionId"},
      {"load_session_snapshot", R"({"sessionId":42})", "sessionId"},
      {"load_session_snapshot", R"({"sessionId":null})", "sessionId"},
      {"load_session_snapshot", R"([])", ""},
      {"append_selection_event", event_prefix + "3.0}}", "event"},
      {"append_selection_event", event_prefix + "3e0}}", "event"},
      {"append_selection_event", event_prefix + "\"3\"}}", "event"},
      {"append_selection_event", event_prefix + "9223372036854775808}}", "event"},
      {"append_selection_event", event_prefix + "-9223372036854775809}}", "event"},
      {"append_selection_event", event_prefix + "true}}", "event"},
      {"append_selection_event", R"({"event":{"id":"e1"}})", "event"},
      {"append_selection_event", R"({"event":[]})", "event"},
      {"list_pending_sync_events", R"({"sessionId":"s1","limit":2.5})", "limit"},
      {"list_pending_sync_events", R"({"sessionId":"s1"})", "limit"},
      {"mark_events_synced", R"({"eventIds":["a",1]})", "eventIds"},
      {"mark_events_synced", R"({"eventIds":"a"})", "eventIds"},
      {"create_local_session",
       R"({"input":{"id":"s","orderId":"o","createdAt":"t","photos":[{"photoKey":"k","displayName":"d"}]}})",
       "input"},
      {"create_local_session", R"({"input":{"id":"s","orderId":"o","createdAt":"t","photos":[1]}})",
       "input"},
      {"create_local_session", R"({"id":"s","orderId":"o","createdAt":"t","photos":[]})", "input"},
      {"create_local_session",
       R"({"input":{"id":"s","orderId":"o","createdAt":"t","photos":[],"folderPath":3}})", "input"},
      {"create_local_session",
       R"({"input":{"id":"s","orderId":"o","createdAt":"t","photos":[],"excludedPaths":[1]}})",
       "input"},
      {"abandon_session", "{}", "sessionId"},
      {"load_session_source", R"({"sessionId":7})", "sessionId"},
  };
  for (const Case& c : cases) {
    testing::CommandHarness harness;
    CommandOutcome outcome = harness.call(c.command, c.args);
    ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Rejected) << c.command << " " << c.args;
    EXPECT_NE(outcome.rejection.find(c.command), std::string::npos) << outcome.rejection;
    // The key is searched with a leading backtick; for the top-level array the key is empty, so
    // only the backtick must appear.
    EXPECT_NE(outcome.rejection.find(std::string("`") + c.key), std::string::npos)
        << outcome.rejection;
    // Nothing was written: no session exists.
    EXPECT_TRUE(harness.ok("load_latest_resumable_session").is_null());
  }
}

TEST(DispatcherTest, ExtraMembersAreIgnoredAndOptionalMembersMayBeAbsentOrNull) {
  testing::CommandHarness harness;
  harness.ok("create_local_session",
             R"({"input":{"id":"s1","orderId":"o","createdAt":"t","extra":1,
                 "photos":[{"photoKey":"k1","sequenceNumber":1,"displayName":"a.jpg","x":[]}]},
                 "unused":true})");
  // photoKey absent, then null: both mean "no photo" for a session event.
  harness.ok(
      "append_selection_event",
      R"({"event":{"id":"e1","sessionId":"s1","sequenceNumber":1,"eventType":"session_reopened",
                 "payloadJson":"{}","createdAt":"t1","unknown":"x"}})");
  Json snapshot = harness.ok(
      "append_selection_event",
      R"({"event":{"id":"e2","sessionId":"s1","sequenceNumber":2,"eventType":"session_completed",
          "photoKey":null,"payloadJson":"{}","createdAt":"t2"}})");
  // Appending session_completed switches the snapshot status to "completed".
  EXPECT_EQ(snapshot["status"], "completed");
  Json pending = harness.ok("list_pending_sync_events", R"({"sessionId":"s1","limit":10})");
  EXPECT_TRUE(pending[0]["photoKey"].is_null());
  EXPECT_TRUE(pending[1]["photoKey"].is_null());
}

}  // namespace
}  // namespace kavri

namespace kavri {
namespace {

// Results written straight to text must read exactly as the JSON codec would write them.
TEST(JsonTextTest, HandWrittenStringsMatchTheCodec) {
  // The explicit lengths keep the embedded NUL and the bytes after it; a plain char pointer would
  // end the string at the first NUL. The cases include C0 controls, DEL, invalid and truncated
  // UTF-8, overlong forms and surrogate bytes.
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      std::string("controls \b\t\n\f\r \x01\x1f\x7f", 18),
      std::string("nul \0 inside", 12),
      "中文 · 选片 🙂",
      "invalid \xff byte",
      "truncated \xe4\xb8",
      "overlong \xc0\xaf and surrogate \xed\xa0\x80",
      "cut \xe4\xb8 short \xf0\x9f\x99 twice",
  };
  for (const std::string& text : cases) {
    std::string written;
    append_json_string(written, text);
    // Both writers must treat invalid bytes in the same way, so the hand-written text can be
    // spliced into output produced by the codec.
    EXPECT_EQ(written, encode_json_lenient(Json(text))) << text;
  }
}

}  // namespace
}  // namespace kavri
