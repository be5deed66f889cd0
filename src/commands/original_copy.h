#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "database/store.h"
#include "platform/event_sink.h"

namespace kavri {

// What staff hand to the retoucher: the kept originals of a session, copied into a folder they
// chose, and the notes CSV beside them.
struct OriginalCopyRequest {
  std::string session_id;
  std::string target_folder;  // absolute, an existing directory outside the order's folder
  std::string csv_file_name;  // a bare name ending in ".csv"
  std::string csv_content;
};

struct OriginalCopyResult {
  std::uint64_t copied = 0;
  std::uint64_t bytes = 0;
  std::string csv_path;
};

// Copies every kept photo of the session from its source folder to the same relative path below
// the target folder, then writes the CSV there. Each copy goes to a temporary sibling, is forced
// to stable storage, read back and compared with the BLAKE3 of the source's bytes, and only then
// takes its name, never replacing a file. Every name, the folder and the free space are checked
// before the first byte is written. Emits "export://progress" {sessionId, completed, total} after
// each photo. Throws AppError: Export with a Chinese detail for staff, Io, Database, Catalog.
// A failure part-way leaves the copies already made (each complete and verified) and no
// temporary file.
OriginalCopyResult copy_kept_originals(Store& store, EventSink& events,
                                       const OriginalCopyRequest& request);

}  // namespace kavri
