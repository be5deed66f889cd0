#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace kavri {

struct NewLocalPhoto {
  std::string photo_key;
  std::int64_t sequence_number = 0;
  std::string display_name;
};

struct NewLocalSession {
  std::string id;
  std::string order_id;
  std::string created_at;
  std::vector<NewLocalPhoto> photos;
  // Where the photos came from, so that the previews can be made again from the same folder
  // without the photos that were left out; absent for a session created without one.
  std::optional<std::string> folder_path;
  std::vector<std::string> excluded_paths;
  // The package's photo count, and the ERP the session delivers to; absent when none.
  std::optional<std::int64_t> target_count;
  std::optional<std::string> erp_base_url;
};

// What a session was made from and whether staff gave it up.
struct SessionSource {
  std::optional<std::string> folder_path;
  std::vector<std::string> excluded_paths;
  std::string last_activity_at;  // the session row's updated_at
  bool abandoned = false;
  std::optional<std::int64_t> target_count;
  std::optional<std::string> erp_base_url;
};

// One row of the order list: a session with its counts and what still waits for its ERP.
struct OrderSummary {
  std::string session_id;
  std::string order_id;
  std::string status;  // the session row's status
  std::string created_at;
  std::string updated_at;
  bool abandoned = false;
  std::int64_t total_count = 0;
  std::int64_t hidden_count = 0;
  std::int64_t pending_sync_count = 0;
  std::optional<std::int64_t> target_count;
  std::optional<std::string> erp_base_url;
};

// A session as the owner of a preview cache.
struct CacheOwner {
  std::string session_id;
  bool resumable = false;  // neither completed nor abandoned
  std::optional<std::int64_t>
      last_activity_unix;  // the later of its last change and its abandonment
  std::optional<std::string> folder_path;
};

struct SnapshotPhoto {
  std::string photo_key;
  std::int64_t sequence_number = 0;
  std::string display_name;
  std::string state;
  std::string note;
};

struct LocalSessionSnapshot {
  std::string session_id;
  std::string order_id;
  std::string status;
  std::int64_t total_count = 0;
  std::int64_t kept_count = 0;
  std::int64_t hidden_count = 0;
  std::int64_t last_sequence = 0;
  std::int64_t pending_sync_count = 0;
  std::vector<SnapshotPhoto> photos;
};

struct SelectionEventRecord {
  std::string id;
  std::string session_id;
  std::int64_t sequence_number = 0;
  std::string event_type;
  std::optional<std::string> photo_key;
  std::string payload_json;
  std::string created_at;
};

// The snapshot as compact JSON text, written straight from the record: it answers every append,
// so it must stay cheap for sessions of thousands of photos.
std::string to_json_text(const LocalSessionSnapshot& snapshot);
Json to_json(const SelectionEventRecord& event);

}  // namespace kavri
