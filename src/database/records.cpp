#include "database/records.h"

namespace kavri {

Json to_json(const LocalSessionSnapshot& snapshot) {
  Json photos = Json::array();
  photos.get_ref<Json::array_t&>().reserve(snapshot.photos.size());
  for (const SnapshotPhoto& photo : snapshot.photos) {
    Json entry = Json::object();
    entry["photoKey"] = photo.photo_key;
    entry["sequenceNumber"] = photo.sequence_number;
    entry["displayName"] = photo.display_name;
    entry["state"] = photo.state;
    entry["note"] = photo.note;
    photos.push_back(std::move(entry));
  }
  Json result = Json::object();
  result["sessionId"] = snapshot.session_id;
  result["orderId"] = snapshot.order_id;
  result["status"] = snapshot.status;
  result["totalCount"] = snapshot.total_count;
  result["keptCount"] = snapshot.kept_count;
  result["hiddenCount"] = snapshot.hidden_count;
  result["lastSequence"] = snapshot.last_sequence;
  result["pendingSyncCount"] = snapshot.pending_sync_count;
  result["photos"] = std::move(photos);
  return result;
}

Json to_json(const SelectionEventRecord& event) {
  Json result = Json::object();
  result["id"] = event.id;
  result["sessionId"] = event.session_id;
  result["sequenceNumber"] = event.sequence_number;
  result["eventType"] = event.event_type;
  result["photoKey"] = event.photo_key ? Json(*event.photo_key) : Json(nullptr);
  result["payloadJson"] = event.payload_json;
  result["createdAt"] = event.created_at;
  return result;
}

}  // namespace kavri
