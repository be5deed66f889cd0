#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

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
  // verification of the cache there. A photo made ready by it is opened from `served_name` there
  // (the staging directory, or the session's own). After an earlier run of the session that
  // ended without its cache in place, the photos that run made ready stay ready, served from
  // where they were, until this run reports them again or withdraws them; none other is ready.
  void begin(const std::filesystem::path& root, const std::string& session_id,
             const std::string& staging_name, const std::string& served_name);
  void photo_ready(const std::string& session_id, const std::string& photo_key);
  // A photo that will not come in this run: never served, answered as failed at once.
  void photo_failed(const std::string& session_id, const std::string& photo_key);
  // Photos about to be made again: not served until they are reported ready.
  void withdraw(const std::string& session_id, const std::vector<std::string>& photo_keys);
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
    // Ready photos, each with the directory below `root` its files are opened from.
    std::map<std::string, std::string, std::less<>> ready;
    std::set<std::string, std::less<>> failed;
    bool ended = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Preparing, std::less<>> sessions_;
};

}  // namespace kavri
