// The command-line bridge as staff scripts and black-box tests use it.
#include <gtest/gtest.h>

#include "base/json.h"
#include "process.h"

namespace kavri {
namespace {

using testing::run_process;

// Runs the built command-line binary with HOME and both XDG directories inside a temporary
// directory, so every run reads and writes only there.
class CliTest : public ::testing::Test {
 protected:
  // Takes the arguments by value so the binary's path can be put in front of them.
  testing::ProcessResult cli(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), KAVRI_CLI_PATH);
    return run_process(args, input, environment);
  }
  testing::TempDir home;
  std::vector<std::string> environment{"HOME=" + home.path().string(),
                                       "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                       "XDG_CACHE_HOME=" + (home.path() / "cache").string()};
};

TEST_F(CliTest, CallAnswersResultEnvelopeOrRejection) {
  auto created = cli({"call", "create_local_session",
                      R"({"input":{"id":"s1","orderId":"KV-1","createdAt":"t","photos":[]}})"});
  EXPECT_EQ(created.exit_code, 0) << created.err;
  EXPECT_EQ(Json::parse(created.out)["sessionId"], "s1");
  // A successful call answers with exactly one newline-terminated line of JSON.
  EXPECT_EQ(std::count(created.out.begin(), created.out.end(), '\n'), 1);
  // The first call creates the database under XDG_DATA_HOME.
  EXPECT_TRUE(std::filesystem::exists(home.path() / "data/com.kavri.select/kavri-select.sqlite3"));

  auto latest = cli({"call", "load_latest_resumable_session"});  // arguments default to {}
  EXPECT_EQ(latest.exit_code, 0);
  EXPECT_EQ(Json::parse(latest.out)["orderId"], "KV-1");

  auto missing = cli({"call", "load_session_snapshot", R"({"sessionId":"nope"})"});
  // An error from the command itself exits with 1 and prints its code and message on standard
  // output.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "{\"code\":\"SESSION_NOT_FOUND\",\"message\":\"SESSION_NOT_FOUND\"}\n");

  // An unknown command, arguments the command cannot take, and a text that is not JSON all exit
  // with 2, print nothing on standard output and explain on standard error.
  for (auto args : {std::vector<std::string>{"call", "no_such_command"},
                    {"call", "load_session_snapshot", "{}"},
                    {"call", "load_session_snapshot", "not json"}}) {
    auto rejected = cli(args);
    EXPECT_EQ(rejected.exit_code, 2) << args[1];
    EXPECT_TRUE(rejected.out.empty());
    EXPECT_FALSE(rejected.err.empty());
  }
  // An unknown subcommand also exits with 2.
  EXPECT_EQ(cli({"frobnicate"}).exit_code, 2);
}

TEST_F(CliTest, ServeAnswersOneLinePerRequestAndSurvivesBadLines) {
  std::string input =
      R"({"command":"create_local_session","args":{"input":{"id":"s1","orderId":"o","createdAt":"t","photos":[{"photoKey":"k1","sequenceNumber":1,"displayName":"a.jpg"}]}}})"
      "\n"
      "this is not json\n"
      R"({"command":"nope","args":{}})"
      "\n"
      R"({"command":"append_selection_event","args":{"event":{"id":"e1","sessionId":"s1","sequenceNumber":2,"eventType":"photo_hidden","photoKey":"k1","payloadJson":"{}","createdAt":"t"}}})"
      "\n"
      R"({"command":"load_session_snapshot","args":{"sessionId":1}})"
      "\n"
      R"({"command":"load_session_snapshot","args":{"sessionId":"s1"}})"
      "\n";
  // The bridge keeps answering after the bad lines and still exits with 0.
  auto result = cli({"serve"}, input);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<Json> answers;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
  ASSERT_EQ(answers.size(), 6u) << result.out;
  EXPECT_EQ(answers[0]["ok"]["totalCount"], 1);
  EXPECT_TRUE(answers[1].contains("rejected"));
  EXPECT_TRUE(answers[2].contains("rejected"));
  // Sequence number 2 on a session without events is a command error, not a rejection.
  EXPECT_EQ(answers[3]["error"]["code"], "EVENT_SEQUENCE_GAP");
  EXPECT_TRUE(answers[4].contains("rejected"));
  // The snapshot's last sequence is 0, so the event refused for its gap was never stored.
  EXPECT_EQ(answers[5]["ok"]["lastSequence"], 0);
}

// Arguments that carry a secret come from standard input with "-", not from the command line.
TEST_F(CliTest, CallReadsTheArgumentsFromStandardInput) {
  // "-" makes the bridge read the argument JSON from standard input; set_admin_password answers
  // null.
  auto set = cli({"call", "set_admin_password", "-"}, R"({"password":"密码 from stdin"})");
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out, "null\n");
  // Across lines, as a here-document would send it.
  auto right =
      cli({"call", "verify_admin_password", "-"}, "{\n  \"password\": \"密码 from stdin\"\n}\n");
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(right.out, "true\n");
  // A password that is literally "-" is read as a value, does not match, and exits with 1.
  auto wrong = cli({"call", "verify_admin_password", "-"}, R"({"password":"-"})");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(Json::parse(wrong.out)["code"], "PASSWORD_INVALID");
  // On the command line, where the process list shows them, secrets are refused unread.
  for (auto [command, args] :
       {std::pair{"set_admin_password", R"({"password":"new password"})"},
        {"verify_admin_password", R"({"password":"密码 from stdin"})"},
        {"store_erp_device_token", R"({"token":"0123456789abcdef01234567"})"}}) {
    auto refused = cli({"call", command, args});
    EXPECT_EQ(refused.exit_code, 2) << command;
    EXPECT_TRUE(refused.out.empty()) << command;
    EXPECT_NE(refused.err.find(std::string("call ") + command + " -"), std::string::npos)
        << refused.err;
  }
  EXPECT_EQ(cli({"call", "verify_admin_password", "-"}, R"({"password":"密码 from stdin"})").out,
            "true\n")
      << "the refused call changed the password";
  // An empty input, a non-JSON text and a truncated object read from standard input all exit with
  // 2.
  for (const char* input : {"", "not json", "{\"password\":"}) {
    auto rejected = cli({"call", "verify_admin_password", "-"}, input);
    EXPECT_EQ(rejected.exit_code, 2) << input;
    EXPECT_TRUE(rejected.out.empty()) << input;
    EXPECT_NE(rejected.err.find("not a JSON text"), std::string::npos) << rejected.err;
  }
}

// Texts nested past the limit are refused with the usual rejection before any value is built,
// and a text 100,000 levels deep does not bring the bridge down.
TEST_F(CliTest, DeeplyNestedTextsAreRefused) {
  // nested(n) is n opening brackets followed by n closing ones, n levels deep.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* name;
    std::string args;  // the value of "args"; the request object adds one level
    bool refused;
  };
  const std::vector<Case> cases = {
      {"at the limit", nested(511), false},
      {"one past the limit", nested(512), true},
      {"100,000 deep", nested(100000), true},
      {"100,000 deep, never closed", std::string(100000, '['), true},
      {"brackets inside a string do not count", "\"" + std::string(100000, '[') + "\"", false},
  };
  std::string input;
  // Every case uses the unknown command "nope", so a text that parses is rejected for its command
  // and never with the not-an-object rejection.
  for (const Case& c : cases) input += R"({"command":"nope","args":)" + c.args + "}\n";
  input += R"({"command":"load_latest_resumable_session","args":{}})"
           "\n";
  auto result = cli({"serve"}, input);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<Json> answers;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
  ASSERT_EQ(answers.size(), cases.size() + 1) << result.out.substr(0, 500);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string rejection = answers[i].value("rejected", "");
    // A refused text gets the rejection of any text that is not a request; a text within the
    // limit reaches the dispatcher, which does not know the command.
    EXPECT_EQ(rejection.starts_with("request is not a JSON object"), cases[i].refused)
        << cases[i].name << ": " << rejection;
  }
  // The last request is still answered, so the deep texts did not stop the serve loop.
  EXPECT_EQ(answers.back(), Json::parse(R"({"ok":null})"));

  // The same depth limit applies to arguments read from standard input by "call".
  auto call = cli({"call", "load_latest_resumable_session", "-"}, nested(100000));
  EXPECT_EQ(call.exit_code, 2);
  EXPECT_NE(call.err.find("not a JSON text"), std::string::npos) << call.err;
}

TEST_F(CliTest, SetupFailureEndsWithTheFatalMessage) {
  std::filesystem::path blocker = home.path() / "blocker";
  // A plain file stands where a directory is needed, so the data directory cannot be created
  // beneath it.
  std::ofstream(blocker) << "a file where the data directory's parent should be";
  auto result = run_process({KAVRI_CLI_PATH, "call", "load_latest_resumable_session"}, "",
                            {"XDG_DATA_HOME=" + blocker.string()});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_TRUE(result.err.starts_with("failed to run KAVRI SELECT: ")) << result.err;

  // Without an absolute HOME and XDG_DATA_HOME no data directory can be determined.
  auto no_home = run_process({KAVRI_CLI_PATH, "call", "load_latest_resumable_session"}, "",
                             {"HOME=", "XDG_DATA_HOME="});
  EXPECT_NE(no_home.exit_code, 0);
  EXPECT_TRUE(no_home.err.starts_with("failed to run KAVRI SELECT: ")) << no_home.err;
}

TEST_F(CliTest, DataDirectoryFollowsHomeWhenXdgIsUnset) {
  // With the XDG variables empty, the data directory falls back to .local/share under HOME; there
  // is no resumable session there, so the answer is null.
  auto result = run_process({KAVRI_CLI_PATH, "call", "load_latest_resumable_session"}, "",
                            {"HOME=" + home.path().string(), "XDG_DATA_HOME=", "XDG_CACHE_HOME="});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "null\n");
  EXPECT_TRUE(
      std::filesystem::exists(home.path() / ".local/share/com.kavri.select/kavri-select.sqlite3"));
}

}  // namespace
}  // namespace kavri
