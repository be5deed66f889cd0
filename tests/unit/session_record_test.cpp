// What a session keeps from its creation (package count, ERP address, folder), how an older store
// file gains it, and the order list built from it.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "test_support.h"

namespace kavri {
namespace {

using testing::CommandHarness;

// Three photos, so every session made from them has a total count of 3.
const Json kPhotos = Json::parse(
    R"([{"photoKey":"k1","sequenceNumber":1,"displayName":"a.jpg"},
        {"photoKey":"k2","sequenceNumber":2,"displayName":"b.jpg"},
        {"photoKey":"k3","sequenceNumber":3,"displayName":"c.jpg"}])");

// Wraps the fields in an "input" object. The order id and folder path are derived from the id, and
// the creation time defaults to a fixed instant.
Json new_session(const std::string& id,
                 const std::string& created_at = "2026-12-01T09:00:00.000Z") {
  return {{"input",
           {{"id", id},
            {"orderId", "KV-" + id},
            {"createdAt", created_at},
            {"photos", kPhotos},
            {"folderPath", "/photos/" + id}}}};
}

// The event id is the session, "-e" and the sequence number, so "done-e1" is the id that
// mark_events_synced later names. Only photo_hidden events carry a photo key, always k1; others
// carry null.
std::string event(const std::string& session, int sequence, const std::string& type,
                  const std::string& at) {
  Json record = {{"id", session + "-e" + std::to_string(sequence)},
                 {"sessionId", session},
                 {"sequenceNumber", sequence},
                 {"eventType", type},
                 {"photoKey", type == "photo_hidden" ? Json("k1") : Json(nullptr)},
                 {"payloadJson", "{}"},
                 {"createdAt", at}};
  return Json{{"event", record}}.dump();
}

TEST(SessionRecordTest, PackageCountAndErpAddressAreKeptFromCreation) {
  CommandHarness harness;
  Json input = new_session("s1");
  input["input"]["targetCount"] = 30;
  input["input"]["erpBaseUrl"] = "http://127.0.0.1:4100/shop";
  // The package count and ERP address given at creation must come back unchanged from
  // load_session_source, along with the folder.
  harness.ok("create_local_session", input.dump());
  Json source = harness.ok("load_session_source", R"({"sessionId":"s1"})");
  EXPECT_EQ(source["targetCount"], 30);
  EXPECT_EQ(source["erpBaseUrl"], "http://127.0.0.1:4100/shop");
  EXPECT_EQ(source["folderPath"], "/photos/s1");

  // A session made without them has neither, even without a folder.
  Json bare = new_session("s2");
  // Dropping the folder shows that a missing folder does not change how the other two fields are
  // read.
  bare["input"].erase("folderPath");
  harness.ok("create_local_session", bare.dump());
  source = harness.ok("load_session_source", R"({"sessionId":"s2"})");
  EXPECT_TRUE(source["targetCount"].is_null());
  EXPECT_TRUE(source["erpBaseUrl"].is_null());

  // Staff point a session at another ERP, or at none; an unknown session is refused.
  harness.ok("set_session_erp_connection",
             R"({"sessionId":"s2","erpBaseUrl":"https://erp.example"})");
  EXPECT_EQ(harness.ok("load_session_source", R"({"sessionId":"s2"})")["erpBaseUrl"],
            "https://erp.example");
  // Passing null clears the address rather than being refused.
  harness.ok("set_session_erp_connection", R"({"sessionId":"s1","erpBaseUrl":null})");
  EXPECT_TRUE(harness.ok("load_session_source", R"({"sessionId":"s1"})")["erpBaseUrl"].is_null());
  EXPECT_EQ(harness.error_code("set_session_erp_connection",
                               R"({"sessionId":"never","erpBaseUrl":"https://erp.example"})"),
            "SESSION_NOT_FOUND");
}

TEST(SessionRecordTest, BadPackageCountsAndAddressesAreRefusedAndWriteNothing) {
  CommandHarness harness;
  // Counts that are zero, negative, fractional or a string are refused. Addresses with another
  // scheme, no scheme, a space, or a non-string value are refused too.
  const std::pair<const char*, Json> cases[] = {
      {"targetCount", 0},
      {"targetCount", -3},
      {"targetCount", 2.5},
      {"targetCount", "30"},
      {"erpBaseUrl", "ftp://erp.example"},
      {"erpBaseUrl", "erp.example"},
      {"erpBaseUrl", "http://erp example"},
      {"erpBaseUrl", 7},
  };
  for (const auto& [member, value] : cases) {
    SCOPED_TRACE(member + (": " + value.dump()));
    Json input = new_session("bad");
    input["input"][member] = value;
    CommandOutcome outcome = harness.call("create_local_session", input.dump());
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::Rejected);
    // The rejection text must name the member at fault.
    EXPECT_NE(outcome.rejection.find(member), std::string::npos) << outcome.rejection;
    // A refused creation leaves no session behind.
    EXPECT_EQ(harness.error_code("load_session_snapshot", R"({"sessionId":"bad"})"),
              "SESSION_NOT_FOUND");
  }
  harness.ok("create_local_session", new_session("s1").dump());
  // The same address rule applies when changing the connection later, so a mailto address is
  // refused.
  EXPECT_EQ(
      harness.call("set_session_erp_connection", R"({"sessionId":"s1","erpBaseUrl":"mailto:x"})")
          .kind,
      CommandOutcome::Kind::Rejected);
}

// A store file written before sessions kept their package count and ERP address opens, keeps
// every row, and takes both from then on.
TEST(SessionRecordTest, AnOlderStoreFileGainsTheNewColumns) {
  testing::TempDir dir;
  const std::filesystem::path data_dir = dir.path() / "data";
  std::filesystem::create_directories(data_dir);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_dir / kStoreFileName).c_str(), &db), SQLITE_OK);
  // Writes a store file by hand with the older schema, which has no package count or ERP address
  // columns, and one session in it.
  ASSERT_EQ(
      sqlite3_exec(db,
                   "CREATE TABLE local_sessions (id TEXT PRIMARY KEY, order_id TEXT NOT NULL, "
                   "status TEXT NOT NULL CHECK (status IN ('in_progress', 'completed', "
                   "'reopened')), last_sequence INTEGER NOT NULL DEFAULT 0, "
                   "created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                   "CREATE TABLE session_sources (session_id TEXT PRIMARY KEY REFERENCES "
                   "local_sessions(id) ON DELETE CASCADE, folder_path TEXT, "
                   "excluded_paths_json TEXT NOT NULL DEFAULT '[]', abandoned_at TEXT);"
                   "INSERT INTO local_sessions VALUES ('old', 'KV-OLD', 'in_progress', 0, "
                   "'2026-11-30T08:00:00.000Z', '2026-11-30T08:00:00.000Z');"
                   "INSERT INTO session_sources (session_id, folder_path) "
                   "VALUES ('old', '/photos/old');",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  // Closes the handle before Store::open works on the same file.
  sqlite3_close(db);

  {
    // The store lives in this block, so it is closed before the second open below.
    auto store = Store::open(data_dir);
    SessionSource old = store->read_session_source("old");
    EXPECT_EQ(old.folder_path, "/photos/old");
    // The old row reads back with neither value, not with defaults.
    EXPECT_FALSE(old.target_count);
    EXPECT_FALSE(old.erp_base_url);
    // Both writes use the columns added on open, for an old row and for a new one.
    store->set_session_erp_base_url("old", "http://127.0.0.1:4100");
    store->create_session(NewLocalSession{.id = "new",
                                          .order_id = "KV-NEW",
                                          .created_at = "2026-12-01T09:00:00.000Z",
                                          .photos = {},
                                          .folder_path = {},
                                          .excluded_paths = {},
                                          .target_count = 20,
                                          .erp_base_url = "https://erp.example"});
  }
  // A later start finds the columns there and changes nothing.
  auto store = Store::open(data_dir);
  EXPECT_EQ(store->read_session_source("old").erp_base_url, "http://127.0.0.1:4100");
  EXPECT_EQ(store->read_session_source("old").folder_path, "/photos/old");
  EXPECT_EQ(store->read_session_source("new").target_count, 20);
  EXPECT_EQ(store->read_session_source("new").erp_base_url, "https://erp.example");
}

class OrderListTest : public ::testing::Test {
 protected:
  // Every session made here gets a package count of 2; the ERP address is set only when given.
  void create(const std::string& id, const std::string& created_at,
              std::optional<std::string> erp = std::nullopt) {
    Json input = new_session(id, created_at);
    if (erp) input["input"]["erpBaseUrl"] = *erp;
    input["input"]["targetCount"] = 2;
    harness.ok("create_local_session", input.dump());
  }
  // Indexes rows by session id for lookup; ids keeps the list's own order for checking it.
  std::map<std::string, Json> rows(const Json& list) {
    std::map<std::string, Json> by_id;
    for (const Json& row : list) by_id[row["sessionId"].get<std::string>()] = row;
    return by_id;
  }
  std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> result;
    for (const Json& row : list) result.push_back(row["sessionId"].get<std::string>());
    return result;
  }
  CommandHarness harness;
};

TEST_F(OrderListTest, OrdersOfThePeriodWithCountsStatusAndErpState) {
  const std::string erp = "http://127.0.0.1:4100";
  // Created before the period, so list_orders leaves it out, but it still appears among the
  // waiting sessions.
  create("ancient", "2026-10-01T09:00:00.000Z", erp);  // before the period, still waiting
  create("open", "2026-12-01T09:00:00.000Z", erp);
  create("done", "2026-12-02T09:00:00.000Z", erp);
  create("local", "2026-12-03T09:00:00.000Z");
  create("given-up", "2026-12-04T09:00:00.000Z", erp);
  create("reopened", "2026-12-05T09:00:00.000Z");

  harness.ok("append_selection_event",
             event("ancient", 1, "photo_hidden", "2026-10-01T10:00:00.000Z"));
  harness.ok("append_selection_event",
             event("open", 1, "photo_hidden", "2026-12-06T10:00:00.000Z"));
  harness.ok("append_selection_event",
             event("open", 2, "photo_hidden", "2026-12-06T10:01:00.000Z"));
  harness.ok("append_selection_event",
             event("done", 1, "session_completed", "2026-12-02T10:00:00.000Z"));
  // Marks done's only event as synced, so it has nothing left to send.
  harness.ok("mark_events_synced", R"({"eventIds":["done-e1"]})");
  harness.ok("append_selection_event",
             event("local", 1, "photo_hidden", "2026-12-03T10:00:00.000Z"));
  harness.ok("abandon_session", R"({"sessionId":"given-up"})");
  harness.ok("append_selection_event",
             event("reopened", 1, "session_completed", "2026-12-05T10:00:00.000Z"));
  harness.ok("append_selection_event",
             event("reopened", 2, "session_reopened", "2026-12-05T11:00:00.000Z"));

  // A conflict report of an earlier and a later run: the later pair is the one named.
  const std::filesystem::path reports = harness.state().paths.data_dir / "sync-conflicts";
  std::filesystem::create_directories(reports);
  for (const char* name : {"done-100-local.json", "done-100-server.json", "done-200-local.json",
                           "done-200-server.json", "open-x-local.json", "notes.txt"}) {
    std::ofstream(reports / name) << "{}";
  }

  Json list = harness.ok("list_orders", R"({"since":"2026-11-14T00:00:00.000Z"})");
  // "ancient" is missing because it was created before the period.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"open", "reopened", "given-up", "local", "done"}));
  auto by_id = rows(list);

  // Both hide events name k1, so one photo is hidden: 3 total minus 1 hidden gives 2 kept. Both
  // events are still unsynced, giving a pending count of 2.
  EXPECT_EQ(by_id["open"].dump(), Json({{"sessionId", "open"},
                                        {"orderId", "KV-open"},
                                        {"createdAt", "2026-12-01T09:00:00.000Z"},
                                        {"updatedAt", "2026-12-06T10:01:00.000Z"},
                                        {"status", "in_progress"},
                                        {"orderStatus", "in_progress"},
                                        {"totalCount", 3},
                                        {"keptCount", 2},
                                        {"hiddenCount", 1},
                                        {"targetCount", 2},
                                        {"erpBaseUrl", erp},
                                        {"erpState", "waiting"},
                                        {"pendingSyncCount", 2},
                                        {"conflictReport", nullptr}})
                                      .dump());
  // Sessions made without an ERP address report not_connected. A reopened session is back in
  // progress, and an abandoned one shows its own order status.
  const std::pair<const char*, std::array<const char*, 2>> states[] = {
      {"done", {"completed", "synced"}},
      {"local", {"in_progress", "not_connected"}},
      {"given-up", {"abandoned", "synced"}},
      {"reopened", {"in_progress", "not_connected"}},
  };
  for (const auto& [id, expected] : states) {
    SCOPED_TRACE(id);
    EXPECT_EQ(by_id[id]["orderStatus"], expected[0]);
    EXPECT_EQ(by_id[id]["erpState"], expected[1]);
  }
  // The single unsynced hide event of "local" counts as pending even without an ERP address.
  EXPECT_EQ(by_id["local"]["pendingSyncCount"], 1);
  EXPECT_EQ(by_id["done"]["conflictReport"],
            (Json{{"localPath", (reports / "done-200-local.json").string()},
                  {"serverPath", (reports / "done-200-server.json").string()}}));

  // Every session that still waits, however old, oldest first; a synced one is not among them.
  EXPECT_EQ(ids(harness.ok("list_waiting_sessions")),
            (std::vector<std::string>{"ancient", "open", "local", "reopened"}));
  // A period after every session gives an empty array, not null.
  EXPECT_EQ(harness.ok("list_orders", R"({"since":"2027-01-01T00:00:00.000Z"})"), Json::array());
}

}  // namespace
}  // namespace kavri
