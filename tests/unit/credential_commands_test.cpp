/*
 * Tests the ERP device-token commands (store, load, delete, describe) by calling them through
 * CommandHarness against FakeCredentialStore, an in-memory credential service. The fixture
 * installs the fake in the harness state and keeps a raw pointer to it, so tests can seed items
 * directly, force every service call to fail, and count calls. The tests cover token validation
 * (length in characters, white space), tokens scoped to one exact ERP address, the error envelopes
 * callers see, and the rule that a token argument is nulled out after dispatch.
 */
#include <map>

#include <gtest/gtest.h>

#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;

// An in-memory credential service that can be told to fail like an unreachable one.
class FakeCredentialStore final : public CredentialStore {
 public:
  // The item without an address is `item`; those for an ERP are in `by_address`.
  void store(std::string_view secret, const std::optional<std::string>& address) override {
    // Each method counts the call before anything else, even one that then fails, so a count of
    // zero proves a command never reached the service.
    ++calls;
    // With failure set, the method throws before touching any field, so tests can check that the
    // earlier item survives a failing service.
    if (failure) throw CredentialError(*failure);
    if (address) {
      by_address[*address] = std::string(secret);
    } else {
      item = std::string(secret);
    }
  }
  // The address-less item comes first, then the addressed ones in std::map order, which sorts them
  // by address string.
  std::vector<StoredCredential> load_all() override {
    ++calls;
    if (failure) throw CredentialError(*failure);
    std::vector<StoredCredential> all;
    if (item) all.push_back({*item, std::nullopt});
    for (const auto& [address, secret] : by_address) all.push_back({secret, address});
    return all;
  }
  // A single remove wipes the bare item and every addressed one, and returns true if any of them
  // existed.
  bool remove() override {
    ++calls;
    if (failure) throw CredentialError(*failure);
    bool existed = item.has_value() || !by_address.empty();
    item.reset();
    by_address.clear();
    return existed;
  }

  // Token saved with no ERP address; empty optional means none is stored.
  std::optional<std::string> item;
  // Tokens keyed by the exact ERP address text they were saved for.
  std::map<std::string, std::string> by_address;
  // When set, every method throws CredentialError carrying this text.
  std::optional<std::string> failure;
  int calls = 0;
};

class CredentialCommandsTest : public ::testing::Test {
 protected:
  // Ownership of the fake passes to the harness state; credentials stays a raw pointer into it and
  // is valid only while harness lives.
  CredentialCommandsTest() {
    auto fake = std::make_unique<FakeCredentialStore>();
    credentials = fake.get();
    harness.state().credentials = std::move(fake);
  }
  CommandOutcome store(const std::string& token) {
    return harness.call("store_erp_device_token", Json{{"token", token}}.dump());
  }

  CommandHarness harness;
  FakeCredentialStore* credentials;
};

std::string repeat(const std::string& unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

// Length is counted in characters, not bytes: 24 of "令" (72 bytes) pass and 23 fail, a trailing
// NUL counts as a 24th character, and a 10 MiB token is accepted.
TEST_F(CredentialCommandsTest, TokenNeedsTwentyFourCharactersWithoutWhiteSpace) {
  const std::pair<std::string, bool> cases[] = {
      {repeat("a", 23), false},
      {repeat("a", 24), true},
      {repeat("令", 24), true},  // 72 bytes
      {repeat("令", 23), false},
      {repeat("a", 23) + std::string(1, '\0'), true},
      {repeat("\xEF\xBF\xBD", 24), true},  // what lone surrogates arrive as
      {repeat("a", 10 * 1024 * 1024), true},
      {"", false},
  };
  for (const auto& [token, valid] : cases) {
    SCOPED_TRACE(token.size());
    // Reset before each case so that a refused token can be seen to leave the earlier item in
    // place.
    credentials->item = "previous-token-previous-token";
    CommandOutcome outcome = store(token);
    if (valid) {
      EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Ok) << outcome.value.dump();
      EXPECT_EQ(credentials->item, token);
    } else {
      EXPECT_EQ(outcome.value["message"],
                "credential store operation failed: DEVICE_TOKEN_INVALID");
      EXPECT_EQ(credentials->item, "previous-token-previous-token");
    }
  }
}

TEST_F(CredentialCommandsTest, EveryWhiteSpaceCharacterAnywhereIsRefusedBeforeTheService) {
  const char* white_space[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085",
                               "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                               "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                               "\u2029", "\u202F", "\u205F", "\u3000"};
  const std::string body = repeat("k", 30);
  for (const char* space : white_space) {
    // Each white-space character is inserted at the start, at offset 15 and at the end (offset 30)
    // of a 30-character body, so no position escapes the check.
    for (std::size_t at : {std::size_t{0}, std::size_t{15}, body.size()}) {
      std::string token = body;
      token.insert(at, space);
      // The trace prints the token as escaped JSON so that invisible characters show in a failure
      // message.
      SCOPED_TRACE(Json(token).dump());
      EXPECT_EQ(store(token).value["message"],
                "credential store operation failed: DEVICE_TOKEN_INVALID");
    }
  }
  // Every refusal happened before the service: none of the 75 attempts reached the fake.
  EXPECT_EQ(credentials->calls, 0);
}

// After a delete, both load and a second delete fail with "No matching credential found"; deleting
// nothing is an error, not a no-op.
TEST_F(CredentialCommandsTest, LoadAndDeleteAnswerTheStoredItem) {
  const std::string token = repeat("t", 32);
  ASSERT_EQ(store(token).kind, CommandOutcome::Kind::Ok);
  EXPECT_EQ(harness.ok("load_erp_device_token"), Json(token));
  EXPECT_EQ(harness.ok("delete_erp_device_token"), Json(nullptr));
  for (const char* command : {"load_erp_device_token", "delete_erp_device_token"}) {
    CommandOutcome outcome = harness.call(command);
    EXPECT_EQ(outcome.value, (Json{{"code", "CREDENTIAL_STORE_ERROR"},
                                   {"message",
                                    "credential store operation failed: No matching credential "
                                    "found"}}));
  }
}

// Each ERP has its own token, answered only for that ERP; a token saved without one (by an older
// version) is for no ERP. Staff see each one's address and last four characters.
TEST_F(CredentialCommandsTest, EachTokenGoesOnlyToTheAddressItWasSavedFor) {
  const std::string shop = "http://127.0.0.1:4100/erp";
  const std::string old_erp = "http://127.0.0.1:4101/erp";
  // The last four characters here are "令牌ab", so describe must count characters, not bytes.
  const std::string token = repeat("t", 28) + "令牌ab";
  auto store_for = [&](const std::string& secret, const std::string& address) {
    return harness.call("store_erp_device_token",
                        Json{{"token", secret}, {"erpBaseUrl", address}}.dump());
  };
  ASSERT_EQ(store_for(token, shop).kind, CommandOutcome::Kind::Ok);
  ASSERT_EQ(store_for(repeat("o", 30), old_erp).kind, CommandOutcome::Kind::Ok);
  // Written straight into the fake to model an item saved without an address.
  credentials->item = repeat("n", 24);  // an item from before addresses were kept
  EXPECT_EQ(harness.ok("describe_erp_device_tokens"),
            Json::parse(R"([{"erpBaseUrl":null,"lastFour":"nnnn"},)"
                        R"({"erpBaseUrl":"http://127.0.0.1:4100/erp","lastFour":"令牌ab"},)"
                        R"({"erpBaseUrl":"http://127.0.0.1:4101/erp","lastFour":"oooo"}])"));

  const Json other_erp = {
      {"code", "CREDENTIAL_STORE_ERROR"},
      {"message", "credential store operation failed: DEVICE_TOKEN_FOR_OTHER_ERP"}};
  // Addresses match as exact text: a trailing slash, the https scheme or another port each get
  // DEVICE_TOKEN_FOR_OTHER_ERP instead of the shop's token.
  const std::pair<std::string, Json> asks[] = {
      {shop, Json(token)},
      {old_erp, Json(repeat("o", 30))},
      {"http://127.0.0.1:4100/erp/", other_erp},
      {"https://127.0.0.1:4100/erp", other_erp},
      {"http://127.0.0.1:4102", other_erp},
  };
  for (const auto& [address, answer] : asks) {
    SCOPED_TRACE(address);
    EXPECT_EQ(harness.call("load_erp_device_token", Json{{"erpBaseUrl", address}}.dump()).value,
              answer);
  }

  // Saving again for one ERP replaces only that ERP's token.
  ASSERT_EQ(store_for(repeat("z", 26), shop).kind, CommandOutcome::Kind::Ok);
  EXPECT_EQ(harness.ok("load_erp_device_token", Json{{"erpBaseUrl", shop}}.dump()),
            Json(repeat("z", 26)));
  EXPECT_EQ(harness.ok("load_erp_device_token", Json{{"erpBaseUrl", old_erp}}.dump()),
            Json(repeat("o", 30)));
  // A delete without an address removes every stored token, so describe then answers an empty
  // array.
  harness.ok("delete_erp_device_token");
  EXPECT_EQ(harness.ok("describe_erp_device_tokens"), Json::array());
}

// Uses the dispatcher directly instead of harness.call so the test keeps the args object and can
// see its token nulled. The addresses cover a wrong scheme, no scheme, no host, a space in the
// host and empty text.
TEST_F(CredentialCommandsTest, AnAddressThatIsNoHttpUrlIsRefusedAndTheTokenWiped) {
  credentials->item = "previous-token-previous-token";
  for (const char* address : {"ftp://erp.example", "erp.example", "http://", "http://a b", ""}) {
    SCOPED_TRACE(address);
    Json args = {{"token", repeat("s", 40)}, {"erpBaseUrl", address}};
    Dispatcher dispatcher = make_dispatcher();
    NullEventSink events;
    CommandContext context{harness.state(), events, nullptr};
    CommandOutcome outcome = dispatcher.dispatch(context, "store_erp_device_token", args);
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Rejected);
    EXPECT_NE(outcome.rejection.find("erpBaseUrl"), std::string::npos) << outcome.rejection;
    EXPECT_TRUE(args["token"].is_null());
  }
  EXPECT_EQ(credentials->item, "previous-token-previous-token");
}

// A stored item ending in byte 0xFF is not valid UTF-8, so load refuses it instead of answering
// it.
TEST_F(CredentialCommandsTest, StoredDataThatIsNotUtf8IsRefused) {
  credentials->item = repeat("a", 24) + "\xFF";
  EXPECT_EQ(harness.call("load_erp_device_token").value["message"],
            "credential store operation failed: Password data is not valid UTF-8");
}

// Store, load and delete each pass the service's own text through after the common prefix, and the
// failed store leaves the old item unchanged.
TEST_F(CredentialCommandsTest, ServiceFailuresCarryTheServiceText) {
  credentials->failure = "Could not connect: No such file or directory";
  credentials->item = repeat("a", 24);
  const std::string expected =
      "credential store operation failed: Could not connect: No such file or directory";
  EXPECT_EQ(store(repeat("b", 24)).value["message"], expected);
  EXPECT_EQ(harness.call("load_erp_device_token").value["message"], expected);
  EXPECT_EQ(harness.call("delete_erp_device_token").value["message"], expected);
  EXPECT_EQ(credentials->item, repeat("a", 24));
}

// A number, an array and a misnamed key are all rejected. The message must name `token` but
// contain no "987", a run of digits from the secret values.
TEST_F(CredentialCommandsTest, RejectionsNeverEchoTheTokenAndTheArgumentIsWiped) {
  for (const char* args : {R"({"token": 123456789012345678901234})", R"({"token": ["secret-987"]})",
                           R"({"tokens": "secret-987"})"}) {
    CommandOutcome outcome = harness.call("store_erp_device_token", args);
    ASSERT_EQ(outcome.kind, CommandOutcome::Kind::Rejected) << args;
    EXPECT_NE(outcome.rejection.find("token"), std::string::npos);
    EXPECT_EQ(outcome.rejection.find("987"), std::string::npos) << outcome.rejection;
  }
  EXPECT_EQ(credentials->calls, 0);

  // The dispatcher is called directly so args stays visible; even a token of 40 characters that
  // passes validation leaves args["token"] null afterwards.
  Dispatcher dispatcher = make_dispatcher();
  NullEventSink events;
  CommandContext context{harness.state(), events, nullptr};
  Json args = {{"token", repeat("s", 40)}};
  dispatcher.dispatch(context, "store_erp_device_token", args);
  EXPECT_TRUE(args["token"].is_null());
}

}  // namespace
}  // namespace kavri
