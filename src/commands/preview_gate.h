#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kavri {

// Which preview files a viewer may read while a session's cache is prepared in the background:
// only those of photos whose products were read back as recorded. The window's asset scheme asks
// it before serving a file below the cache directory. Guards itself; the preparation is its one
// writer.
class PreviewGate {
 public:
  enum class Verdict {
    Pass,      // no preparation decides this path: served as any cache file
    Open,      // a verified product, opened from the preparation's directory
    NotReady,  // a product of a photo that is still being prepared
    Failed,    // a product of a photo that the ended preparation never made ready
  };
  struct Answer {
    Verdict verdict = Verdict::Pass;
    int fd = -1;  // Open: a read-only descriptor that the caller closes
  };

  // A preparation of the session starts below `root`, writing into `staging_name` there, or a
  // verification of the cache there: none of its photos is ready. A ready photo's files are
  // opened from `served_name` there (the staging directory, or the session's own).
  void begin(const std::filesystem::path& root, const std::string& session_id,
             const std::string& staging_name, const std::string& served_name);
  void photo_ready(const std::string& session_id, const std::string& photo_key);
  // Runs `swap` (staging into the live place) while no file of the session is being opened;
  // afterwards the live directory is whole and its files pass.
  void exchange(const std::string& session_id, const std::function<void()>& swap);
  // The preparation ended without putting its cache in place: the photos it made ready stay
  // readable, every other one has failed.
  void end(const std::string& session_id);

  // The verdict on a request for `requested`, an absolute, lexically normal path.
  Answer open(const std::filesystem::path& requested) const;

 private:
  struct Preparing {
    std::filesystem::path root;  // the cache root with its links resolved
    std::string staging_name;
    std::string served_name;
    std::set<std::string, std::less<>> ready;
    bool ended = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Preparing, std::less<>> sessions_;
};

}  // namespace kavri
