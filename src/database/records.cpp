/*
 * Serializes a session snapshot straight into JSON text and a selection event into a Json value.
 * The session commands answer with the snapshot's text after each read or write of a session, and
 * the event form lists events still waiting to sync.
 */
#include "database/records.h"

namespace kavri {

// Hand-written rather than built as a Json value: this answers every hide, and writing the text
// directly skips building and then encoding a value of thousands of members.
std::string to_json_text(const LocalSessionSnapshot& snapshot) {
  std::string out;
  // The estimate is 256 bytes for the fixed members plus 96 per photo for its member names,
  // punctuation and numbers, plus its texts; 1,000 photos with 20-byte keys, 12-byte names and no
  // notes reserve 128,256. Escaping can exceed it, and the string then grows.
  std::size_t estimate = 256;
  for (const SnapshotPhoto& photo : snapshot.photos) {
    estimate += 96 + photo.photo_key.size() + photo.display_name.size() + photo.note.size();
  }
  out.reserve(estimate);
  // Member names are literals that need no escaping, so they are written raw; values go through
  // append_json_string.
  auto member = [&out](std::string_view name) {
    out.push_back('"');
    out.append(name);
    out.append("\":");
  };
  auto number = [&out](std::int64_t value) { out.append(std::to_string(value)); };
  out.push_back('{');
  member("sessionId");
  append_json_string(out, snapshot.session_id);
  out.push_back(',');
  member("orderId");
  append_json_string(out, snapshot.order_id);
  out.push_back(',');
  member("status");
  append_json_string(out, snapshot.status);
  out.push_back(',');
  member("totalCount");
  number(snapshot.total_count);
  out.push_back(',');
  member("keptCount");
  number(snapshot.kept_count);
  out.push_back(',');
  member("hiddenCount");
  number(snapshot.hidden_count);
  out.push_back(',');
  member("lastSequence");
  number(snapshot.last_sequence);
  out.push_back(',');
  member("pendingSyncCount");
  number(snapshot.pending_sync_count);
  out.push_back(',');
  member("photos");
  out.push_back('[');
  // A comma goes before every photo but the first.
  bool first = true;
  for (const SnapshotPhoto& photo : snapshot.photos) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    member("photoKey");
    append_json_string(out, photo.photo_key);
    out.push_back(',');
    member("sequenceNumber");
    number(photo.sequence_number);
    out.push_back(',');
    member("displayName");
    append_json_string(out, photo.display_name);
    out.push_back(',');
    member("state");
    append_json_string(out, photo.state);
    out.push_back(',');
    member("note");
    append_json_string(out, photo.note);
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

Json to_json(const SelectionEventRecord& event) {
  Json result = Json::object();
  result["id"] = event.id;
  result["sessionId"] = event.session_id;
  result["sequenceNumber"] = event.sequence_number;
  result["eventType"] = event.event_type;
  // A photo key that is absent becomes null.
  result["photoKey"] = event.photo_key ? Json(*event.photo_key) : Json(nullptr);
  result["payloadJson"] = event.payload_json;
  result["createdAt"] = event.created_at;
  return result;
}

}  // namespace kavri
