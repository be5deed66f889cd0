// The store's commands: sessions and snapshots, the event log and the sync queue.
#include "commands/arguments.h"
#include "commands/command_table.h"

namespace kavri {
namespace {

NewLocalSession decode_new_session(const ArgReader& input) {
  NewLocalSession session{
      .id = input.string("id"),
      .order_id = input.string("orderId"),
      .created_at = input.string("createdAt"),
      .photos = {},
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

}  // namespace

void register_session_commands(Dispatcher& dispatcher) {
  dispatcher.add("create_local_session", [](CommandContext& context, Json& args) {
    ArgReader reader("create_local_session", args);
    NewLocalSession session = decode_new_session(reader.record("input"));
    Store& store = *context.state.store;
    store.create_session(session);
    // The lock is released between the write and the answering read.
    return to_json(store.read_snapshot(session.id));
  });

  dispatcher.add("load_session_snapshot", [](CommandContext& context, Json& args) {
    ArgReader reader("load_session_snapshot", args);
    return to_json(context.state.store->read_snapshot(reader.string("sessionId")));
  });

  dispatcher.add("load_latest_resumable_session", [](CommandContext& context, Json& args) {
    ArgReader reader("load_latest_resumable_session", args);
    Store& store = *context.state.store;
    std::optional<std::string> id = store.latest_resumable_session_id();
    return id ? to_json(store.read_snapshot(*id)) : Json(nullptr);
  });

  dispatcher.add("append_selection_event", [](CommandContext& context, Json& args) {
    ArgReader reader("append_selection_event", args);
    SelectionEventRecord event = decode_event(reader.record("event"));
    Store& store = *context.state.store;
    store.append_event(event);
    return to_json(store.read_snapshot(event.session_id));
  });

  dispatcher.add("list_pending_sync_events", [](CommandContext& context, Json& args) {
    ArgReader reader("list_pending_sync_events", args);
    std::string session_id = reader.string("sessionId");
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
    context.state.store->mark_events_synced(reader.strings("eventIds"));
    return Json(nullptr);
  });
}

}  // namespace kavri
