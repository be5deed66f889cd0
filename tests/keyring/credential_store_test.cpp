// The device token commands against a real Secret Service. Run through scripts/with-keyring,
// which gives each run a fresh, unlocked gnome-keyring on a private session bus; the
// NoSecretService cases run with a session bus address that leads nowhere.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <set>

#include "../unit/test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;

// Twenty-eight characters, so its last four are "mn34" and the last four of kToken + "-3" are
// "34-3", as describe_erp_device_tokens reports below.
const std::string kToken = "ab12cd34ef56gh78ij90kl12mn34";

// Direct access to the service, the way another program would see the item.
class ServiceView {
 public:
  // A failed connection is recorded as a non-fatal failure and construction goes on, so the test
  // reports the service's own error text.
  ServiceView() {
    GError* error = nullptr;
    service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service_ == nullptr) ADD_FAILURE() << error->message;
    // Only service and account are matched (the schema is not matched by name), so the view finds
    // the item the store writes and also any item another program writes under the same two
    // attributes.
    attributes_ = secret_attributes_build(&schema_, "service", kCredentialService, "account",
                                          kCredentialAccount, nullptr);
  }
  ~ServiceView() {
    g_hash_table_unref(attributes_);
    g_object_unref(service_);
  }

  // Search matches any item carrying these two attributes, so items that also carry an ERP address
  // are counted; it does not ask for unlocking, so items in a locked collection still count.
  int item_count() {
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service_, nullptr, attributes_, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    EXPECT_EQ(error, nullptr);
    int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
  }

  // Writes an item under service and account only, with no ERP address and with bytes exactly as
  // given, standing for another program's item or for data that is not UTF-8.
  void put_raw(const std::string& bytes) {
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    EXPECT_TRUE(secret_service_store_sync(service_, nullptr, attributes_, SECRET_COLLECTION_DEFAULT,
                                          "raw", value, nullptr, &error));
    secret_value_unref(value);
  }

  // Locks the default collection without loading its items. No one can answer an unlock prompt
  // afterwards, so every later command must fail while the item stays.
  void lock_default_collection() {
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // The list only borrows the collection; g_list_free releases the links, and the unref below
    // drops the reference taken by the alias lookup.
    GList* objects = g_list_append(nullptr, collection);
    ASSERT_GT(secret_service_lock_sync(service_, objects, nullptr, nullptr, &error), 0);
    g_list_free(objects);
    g_object_unref(collection);
  }

 private:
  // Only used to build the attribute table.
  SecretSchema schema_ = {"any",
                          SECRET_SCHEMA_DONT_MATCH_NAME,
                          {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                          0,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};
  // Held for the view's whole life and released in the destructor.
  SecretService* service_ = nullptr;
  GHashTable* attributes_ = nullptr;
};

class SecretServiceTest : public ::testing::Test {
 protected:
  // The command harness gets the real system store first; the delete then clears every item of the
  // service and account, whatever its ERP. Its error when nothing exists is ignored.
  SecretServiceTest() {
    harness.state().credentials = make_system_credential_store();
    // Each test starts without the item.
    harness.call("delete_erp_device_token");
  }
  // Sends no erpBaseUrl, so the token is stored without an ERP address.
  CommandOutcome store(const std::string& token) {
    return harness.call("store_erp_device_token", Json{{"token", token}}.dump());
  }
  // Falls back to an empty string when no message is present, as in a successful outcome.
  std::string message(CommandOutcome outcome) { return outcome.value.value("message", ""); }

  CommandHarness harness;
  ServiceView view;
};

TEST_F(SecretServiceTest, StoreLoadDeleteRoundTrip) {
  EXPECT_EQ(harness.ok("store_erp_device_token", Json{{"token", kToken}}.dump()), Json(nullptr));
  EXPECT_EQ(view.item_count(), 1);
  EXPECT_EQ(harness.ok("load_erp_device_token"), Json(kToken));
  EXPECT_EQ(harness.ok("delete_erp_device_token"), Json(nullptr));
  EXPECT_EQ(view.item_count(), 0);
  // Once the item is gone, load and delete both answer with an error rather than an empty result.
  for (const char* command : {"load_erp_device_token", "delete_erp_device_token"}) {
    CommandOutcome outcome = harness.call(command);
    EXPECT_EQ(outcome.value["code"], "CREDENTIAL_STORE_ERROR");
    EXPECT_EQ(message(outcome), "credential store operation failed: No matching credential found");
  }
  // A store after a delete creates the item again.
  EXPECT_EQ(store(kToken + "2").kind, CommandOutcome::Kind::Ok);
  EXPECT_EQ(harness.ok("load_erp_device_token"), Json(kToken + "2"));
}

TEST_F(SecretServiceTest, StoringAgainReplacesTheOneItem) {
  ASSERT_EQ(store(kToken).kind, CommandOutcome::Kind::Ok);
  // Twenty-four characters, seventy-two bytes in UTF-8: multibyte text is stored and loaded back
  // intact.
  ASSERT_EQ(store("令牌令牌令牌令牌令牌令牌令牌令牌令牌令牌令牌令牌").kind,
            CommandOutcome::Kind::Ok);
  EXPECT_EQ(view.item_count(), 1);
  EXPECT_EQ(harness.ok("load_erp_device_token"),
            Json("令牌令牌令牌令牌令牌令牌令牌令牌令牌令牌令牌令牌"));
}

TEST_F(SecretServiceTest, AnItemWrittenByAnotherProgramIsTheSameItem) {
  view.put_raw(kToken);
  // The store finds the item another program wrote and replaces it instead of adding a second one.
  ASSERT_EQ(store(kToken + "-new").kind, CommandOutcome::Kind::Ok);
  EXPECT_EQ(view.item_count(), 1);
  EXPECT_EQ(harness.ok("load_erp_device_token"), Json(kToken + "-new"));
}

// Each ERP's token is an item of its own, its address an attribute: saving for one ERP replaces
// that ERP's item only, and an item without one (another program's, an older version's) is for
// no ERP.
TEST_F(SecretServiceTest, EachErpHasItsOwnItem) {
  const std::string first = "http://127.0.0.1:4100";
  const std::string second = "https://erp.example/shop";
  auto store_for = [&](const std::string& token, const std::string& address) {
    return harness
        .call("store_erp_device_token", Json{{"token", token}, {"erpBaseUrl", address}}.dump())
        .kind;
  };
  auto load_for = [&](const std::string& address) {
    return harness.call("load_erp_device_token", Json{{"erpBaseUrl", address}}.dump()).value;
  };
  // The answer for an address that has no item of its own, including when only an item without an
  // address exists.
  const Json other = {{"code", "CREDENTIAL_STORE_ERROR"},
                      {"message", "credential store operation failed: DEVICE_TOKEN_FOR_OTHER_ERP"}};

  view.put_raw(kToken);
  EXPECT_EQ(load_for(first), other);
  ASSERT_EQ(store_for(kToken + "-1", first), CommandOutcome::Kind::Ok);
  ASSERT_EQ(store_for(kToken + "-2", second), CommandOutcome::Kind::Ok);
  // Replaces the first ERP's "-1" item; the three items are then the raw one, the first ERP's and
  // the second ERP's.
  ASSERT_EQ(store_for(kToken + "-3", first), CommandOutcome::Kind::Ok);
  EXPECT_EQ(view.item_count(), 3);
  EXPECT_EQ(load_for(first), Json(kToken + "-3"));
  EXPECT_EQ(load_for(second), Json(kToken + "-2"));
  // An address differing only in its port is another ERP.
  EXPECT_EQ(load_for("http://127.0.0.1:4101"), other);

  Json described = harness.ok("describe_erp_device_tokens");
  std::set<std::string> seen;
  // The order of described items is not fixed, so each item is compared as its JSON text in a set.
  for (const Json& item : described) seen.insert(item.dump());
  EXPECT_EQ(seen, (std::set<std::string>{
                      R"({"erpBaseUrl":null,"lastFour":"mn34"})",
                      R"({"erpBaseUrl":"http://127.0.0.1:4100","lastFour":"34-3"})",
                      R"({"erpBaseUrl":"https://erp.example/shop","lastFour":"34-2"})"}));
  // A delete without an address removes the items of every ERP and the one without an address.
  EXPECT_EQ(harness.ok("delete_erp_device_token"), Json(nullptr));
  EXPECT_EQ(view.item_count(), 0);
}

TEST_F(SecretServiceTest, TokensKeepEveryByte) {
  // An embedded NUL (the string constructor with length 5 keeps it), a leading non-ASCII sequence
  // and a 1 MiB token; failures are labelled by size because the values do not print well.
  const std::string tokens[] = {
      kToken + std::string("\0tail", 5),
      "\xEF\xBF\xBD" + kToken,
      std::string(1024 * 1024, 'z'),
  };
  for (const std::string& token : tokens) {
    ASSERT_EQ(store(token).kind, CommandOutcome::Kind::Ok) << token.size();
    EXPECT_EQ(harness.ok("load_erp_device_token"), Json(token)) << token.size();
  }
}

TEST_F(SecretServiceTest, InvalidTokensLeaveTheItemAlone) {
  ASSERT_EQ(store(kToken).kind, CommandOutcome::Kind::Ok);
  // A 23-character prefix, a trailing space and a leading non-ASCII character are each refused
  // before the item is touched, so the first token still loads.
  for (const std::string& token : {kToken.substr(0, 23), kToken + " ", "\u3000" + kToken}) {
    EXPECT_EQ(message(store(token)), "credential store operation failed: DEVICE_TOKEN_INVALID");
  }
  EXPECT_EQ(harness.ok("load_erp_device_token"), Json(kToken));
}

TEST_F(SecretServiceTest, DataThatIsNotUtf8IsReported) {
  // The two bytes appended to the token make the stored value invalid UTF-8, which load reports
  // with the store's message.
  view.put_raw(kToken + "\xC0\xFF");
  EXPECT_EQ(message(harness.call("load_erp_device_token")),
            "credential store operation failed: Password data is not valid UTF-8");
}

// Without a way to unlock it (no one to answer the prompt), a locked collection fails every
// command with the service's text and changes nothing.
TEST_F(SecretServiceTest, LockedCollectionWithTheItem) {
  ASSERT_EQ(store(kToken).kind, CommandOutcome::Kind::Ok);
  view.lock_default_collection();
  for (const char* command : {"load_erp_device_token", "delete_erp_device_token"}) {
    CommandOutcome outcome = harness.call(command);
    EXPECT_EQ(outcome.value["code"], "CREDENTIAL_STORE_ERROR") << command;
    EXPECT_TRUE(message(outcome).find("locked") != std::string::npos) << message(outcome);
  }
  // A store into a locked collection fails as well, and the count still finds only the old item.
  CommandOutcome outcome = store(kToken + "-new");
  EXPECT_EQ(outcome.value["code"], "CREDENTIAL_STORE_ERROR");
  EXPECT_TRUE(message(outcome).find("locked") != std::string::npos) << message(outcome);
  EXPECT_EQ(view.item_count(), 1);
}

TEST_F(SecretServiceTest, LockedCollectionWithoutTheItem) {
  view.lock_default_collection();
  CommandOutcome outcome = store(kToken);
  EXPECT_EQ(outcome.value["code"], "CREDENTIAL_STORE_ERROR");
  // The error carries the service's own text, not just the bare prefix.
  EXPECT_NE(message(outcome), "credential store operation failed: ") << "the service's own text";
  EXPECT_EQ(view.item_count(), 0);
}

// With no Secret Service to reach, every command fails with the connection's text at once.
TEST(NoSecretService, EveryCommandFailsWithTheServiceText) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Guards against running with a real bus, where this test would reach the real service.
  ASSERT_TRUE(bus != nullptr && std::string(bus).find("kavri-no-bus") != std::string::npos)
      << "run with a session bus address that leads nowhere";
  CommandHarness harness;
  harness.state().credentials = make_system_credential_store();
  const std::pair<const char*, std::string> calls[] = {
      {"store_erp_device_token", Json{{"token", kToken}}.dump()},
      {"load_erp_device_token", "{}"},
      {"delete_erp_device_token", "{}"},
  };
  for (const auto& [command, args] : calls) {
    CommandOutcome outcome = harness.call(command, args);
    EXPECT_EQ(outcome.value["code"], "CREDENTIAL_STORE_ERROR") << command;
    EXPECT_TRUE(outcome.value["message"].get<std::string>().starts_with(
        "credential store operation failed: Could not connect"))
        << outcome.value.dump();
  }
  // Nothing falls back to a file: the temporary data directory holds only the store.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(harness.dir())) {
    if (entry.is_regular_file()) {
      // Any file whose name begins with kStoreFileName counts as part of the store.
      EXPECT_TRUE(entry.path().filename().string().starts_with(kStoreFileName)) << entry.path();
    }
  }
}

}  // namespace
}  // namespace kavri
