// The store's commands: sessions and snapshots, the event log and the sync queue.
#include <filesystem>
#include <system_error>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/file_writers.h"

namespace kavri {
namespace {

// The photos member is left empty in the initializer, which keeps declaration order as designated
// initializers require, and is filled from the photos records afterwards, each giving a key, a
// sequence number and a display name.
NewLocalSession decode_new_session(const ArgReader& input) {
  NewLocalSession session{
      .id = input.string("id"),
      .order_id = input.string("orderId"),
      .created_at = input.string("createdAt"),
      .photos = {},
      .folder_path = input.optional_string("folderPath"),
      .excluded_paths = input.optional_strings("excludedPaths"),
      .target_count = input.optional_positive_int64("targetCount"),
      .erp_base_url = input.optional_http_url("erpBaseUrl"),
  };
  for (const ArgReader& photo : input.records("photos")) {
    session.photos.push_back(NewLocalPhoto{
        .photo_key = photo.string("photoKey"),
        .sequence_number = photo.int64("sequenceNumber"),
        .display_name = photo.string("displayName"),
    });
  }
  return session;
}

// photoKey is the event's one optional member; payloadJson is carried as text and not parsed here.
SelectionEventRecord decode_event(const ArgReader& event) {
  return SelectionEventRecord{
      .id = event.string("id"),
      .session_id = event.string("sessionId"),
      .sequence_number = event.int64("sequenceNumber"),
      .event_type = event.string("eventType"),
      .photo_key = event.optional_string("photoKey"),
      .payload_json = event.string("payloadJson"),
      .created_at = event.string("createdAt"),
  };
}

// Each absent optional becomes JSON null, so the page sees every member on every answer.
Json source_json(const std::string& session_id, const SessionSource& source) {
  Json json = Json::object();
  json["sessionId"] = session_id;
  json["folderPath"] = source.folder_path ? Json(*source.folder_path) : Json(nullptr);
  // The page cannot look at the disk: it learns here whether the previews can be made again.
  std::error_code error;
  // The error_code overload does not throw: a path that is missing or cannot be read answers
  // false, and with no folder recorded the test is skipped by the short-circuit.
  json["folderFound"] =
      source.folder_path && std::filesystem::is_directory(*source.folder_path, error);
  json["excludedPaths"] = source.excluded_paths;
  json["lastActivityAt"] = source.last_activity_at;
  json["abandoned"] = source.abandoned;
  json["targetCount"] = source.target_count ? Json(*source.target_count) : Json(nullptr);
  json["erpBaseUrl"] = source.erp_base_url ? Json(*source.erp_base_url) : Json(nullptr);
  return json;
}

// The order list's status: a given-up order stays given up; a reopened one is in progress.
const char* order_status(const OrderSummary& order) {
  if (order.status == "completed") return "completed";
  return order.abandoned ? "abandoned" : "in_progress";
}

// Without an ERP address the pending count is ignored; with one, 0 pending gives synced and, say,
// 3 pending gives waiting.
const char* erp_state(const OrderSummary& order) {
  if (!order.erp_base_url) return "not_connected";
  return order.pending_sync_count == 0 ? "synced" : "waiting";
}

Json orders_json(const std::vector<OrderSummary>& orders, const std::filesystem::path& data_dir) {
  // The conflict reports are gathered once per call and looked up per row.
  const ConflictReports reports = find_conflict_reports(data_dir);
  Json list = Json::array();
  for (const OrderSummary& order : orders) {
    Json row = Json::object();
    row["sessionId"] = order.session_id;
    row["orderId"] = order.order_id;
    row["createdAt"] = order.created_at;
    row["updatedAt"] = order.updated_at;
    row["status"] = order.status;
    row["orderStatus"] = order_status(order);
    row["totalCount"] = order.total_count;
    // Derived: 120 photos with 15 hidden give a kept count of 105.
    row["keptCount"] = order.total_count - order.hidden_count;
    row["hiddenCount"] = order.hidden_count;
    row["targetCount"] = order.target_count ? Json(*order.target_count) : Json(nullptr);
    row["erpBaseUrl"] = order.erp_base_url ? Json(*order.erp_base_url) : Json(nullptr);
    row["erpState"] = erp_state(order);
    row["pendingSyncCount"] = order.pending_sync_count;
    // Reports are keyed by the session's file stem rather than its raw id; a found entry's first
    // path is the local one and its second the server's.
    auto report = reports.find(safe_session_stem(order.session_id));
    row["conflictReport"] = report == reports.end() ? Json(nullptr)
                                                    : Json{{"localPath", report->second[0]},
                                                           {"serverPath", report->second[1]}};
    list.push_back(std::move(row));
  }
  return list;
}

// The snapshot arrives as JSON text already written by to_json_text, so the answer is built from
// that text rather than from a Json value.
CommandResult snapshot_result(Store& store, const std::string& session_id) {
  return CommandResult::encoded(to_json_text(store.read_snapshot(session_id)));
}

}  // namespace

// Each handler reads its members through an ArgReader made under its own command name; the
// write-only commands answer with JSON null.
void register_session_commands(Dispatcher& dispatcher) {
  dispatcher.add("create_local_session", [](CommandContext& context, Json& args) -> CommandResult {
    ArgReader reader("create_local_session", args);
    NewLocalSession session = decode_new_session(reader.record("input"));
    Store& store = *context.state.store;
    store.create_session(session);
    // The lock is released between the write and the answering read.
    return snapshot_result(store, session.id);
  });

  dispatcher.add("load_session_snapshot", [](CommandContext& context, Json& args) -> CommandResult {
    ArgReader reader("load_session_snapshot", args);
    return snapshot_result(*context.state.store, reader.string("sessionId"));
  });

  // When the store has no resumable session the answer is JSON null rather than a snapshot.
  dispatcher.add("load_latest_resumable_session",
                 [](CommandContext& context, Json& args) -> CommandResult {
                   ArgReader reader("load_latest_resumable_session", args);
                   Store& store = *context.state.store;
                   std::optional<std::string> id = store.latest_resumable_session_id();
                   return id ? snapshot_result(store, *id) : CommandResult(Json(nullptr));
                 });

  dispatcher.add("load_session_source", [](CommandContext& context, Json& args) {
    ArgReader reader("load_session_source", args);
    const std::string session_id = reader.string("sessionId");
    return source_json(session_id, context.state.store->read_session_source(session_id));
  });

  dispatcher.add("abandon_session", [](CommandContext& context, Json& args) {
    ArgReader reader("abandon_session", args);
    context.state.store->abandon_session(reader.string("sessionId"));
    return Json(nullptr);
  });

  dispatcher.add("set_session_erp_connection", [](CommandContext& context, Json& args) {
    ArgReader reader("set_session_erp_connection", args);
    // An absent erpBaseUrl reaches the store as an empty optional.
    context.state.store->set_session_erp_base_url(reader.string("sessionId"),
                                                  reader.optional_http_url("erpBaseUrl"));
    return Json(nullptr);
  });

  dispatcher.add("list_orders", [](CommandContext& context, Json& args) {
    ArgReader reader("list_orders", args);
    // The since text goes to the store unchanged; rows are built the same way as for waiting
    // sessions.
    return orders_json(context.state.store->list_orders_since(reader.string("since")),
                       context.state.paths.data_dir);
  });

  dispatcher.add("list_waiting_sessions", [](CommandContext& context, Json& args) {
    ArgReader reader("list_waiting_sessions", args);
    return orders_json(context.state.store->list_waiting_sessions(), context.state.paths.data_dir);
  });

  dispatcher.add("append_selection_event",
                 [](CommandContext& context, Json& args) -> CommandResult {
                   ArgReader reader("append_selection_event", args);
                   SelectionEventRecord event = decode_event(reader.record("event"));
                   Store& store = *context.state.store;
                   // As with creation, the write and the following read are separate store calls,
                   // and the answer is the session's snapshot after the event.
                   store.append_event(event);
                   return snapshot_result(store, event.session_id);
                 });

  dispatcher.add("list_pending_sync_events", [](CommandContext& context, Json& args) {
    ArgReader reader("list_pending_sync_events", args);
    std::string session_id = reader.string("sessionId");
    // limit is read as a 64-bit integer and handed to the store as is.
    std::int64_t limit = reader.int64("limit");
    Json events = Json::array();
    for (const SelectionEventRecord& event :
         context.state.store->list_pending_events(session_id, limit)) {
      events.push_back(to_json(event));
    }
    return events;
  });

  dispatcher.add("mark_events_synced", [](CommandContext& context, Json& args) {
    ArgReader reader("mark_events_synced", args);
    // All ids go to the store in a single call.
    context.state.store->mark_events_synced(reader.strings("eventIds"));
    return Json(nullptr);
  });
}

}  // namespace kavri
