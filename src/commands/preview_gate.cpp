/*
 * Decides, for each requested path below a cache root, whether a preview may be served while a
 * session's cache is prepared. The preparation updates per-session state under one mutex: begin
 * sets it up, photo_ready, photo_failed and withdraw move single photos, end marks the run ended,
 * and exchange runs the directory swap and forgets the session. open resolves the request and asks
 * each session in turn.
 */
#include "commands/preview_gate.h"

#include <vector>

#include "base/app_error.h"
#include "base/identifier.h"
#include "base/regular_file.h"
#include "image_cache/preparation.h"

namespace kavri {
namespace {

namespace fs = std::filesystem;

// The path's parts below `root`, or nothing when it does not lie below it.
std::vector<std::string> parts_below(const fs::path& path, const fs::path& root) {
  // lexically_relative yields an empty path when the two cannot be related, a leading ".." for a
  // path outside the root and "." for the root itself. Example: root /c and /c/s1/k1/a.jpg give
  // s1, k1, a.jpg.
  const fs::path relative = path.lexically_relative(root);
  std::vector<std::string> parts;
  for (const fs::path& part : relative) parts.push_back(part.string());
  if (parts.empty() || parts.front() == ".." || parts.front() == ".") return {};
  return parts;
}

// A product's name as the preparation writes it: no temporary, no photo record.
bool is_product_name(const std::string& name) {
  return !name.empty() && name.front() != '.' && name != kPhotoRecordName;
}

// A regular file opened without following a link, or -1.
int open_regular(const fs::path& file) {
  try {
    return RegularFile(file).release();
  } catch (const AppError&) {
    return -1;
  }
}

}  // namespace

void PreviewGate::begin(const fs::path& root, const std::string& session_id,
                        const std::string& staging_name, const std::string& served_name) {
  std::error_code error;
  // Resolved the way open resolves requests, and before the lock is taken, so both sides compare
  // in the same form; on failure the lexical form is used.
  fs::path real_root = fs::weakly_canonical(root, error);
  if (error) real_root = root.lexically_normal();
  std::lock_guard lock(mutex_);
  Preparing next{.root = std::move(real_root),
                 .staging_name = staging_name,
                 .served_name = served_name,
                 .ready = {},
                 .failed = {}};
  // Only ready photos carry over, and only under the same root; failed ones and the ended flag
  // start afresh, and carried photos keep the directory recorded for them.
  if (auto found = sessions_.find(session_id); found != sessions_.end()) {
    // What the earlier run made ready is still there, exactly as it was checked.
    if (found->second.root == next.root) next.ready = std::move(found->second.ready);
  }
  sessions_[session_id] = std::move(next);
}

void PreviewGate::photo_ready(const std::string& session_id, const std::string& photo_key) {
  std::lock_guard lock(mutex_);
  if (auto found = sessions_.find(session_id); found != sessions_.end()) {
    found->second.ready.insert_or_assign(photo_key, found->second.served_name);
    found->second.failed.erase(photo_key);
  }
}

void PreviewGate::photo_failed(const std::string& session_id, const std::string& photo_key) {
  std::lock_guard lock(mutex_);
  if (auto found = sessions_.find(session_id); found != sessions_.end()) {
    found->second.ready.erase(photo_key);
    found->second.failed.insert(photo_key);
  }
}

void PreviewGate::withdraw(const std::string& session_id,
                           const std::vector<std::string>& photo_keys) {
  std::lock_guard lock(mutex_);
  if (auto found = sessions_.find(session_id); found != sessions_.end()) {
    // Withdrawn photos join neither set, so open answers NotReady for them until they are reported
    // again or the run ends.
    for (const std::string& key : photo_keys) found->second.ready.erase(key);
  }
}

void PreviewGate::exchange(const std::string& session_id, const std::function<void()>& swap) {
  // open holds this lock while it opens a file, so no request sees the swap half done; once the
  // session is erased its paths pass.
  std::lock_guard lock(mutex_);
  swap();
  sessions_.erase(session_id);
}

void PreviewGate::end(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  if (auto found = sessions_.find(session_id); found != sessions_.end()) {
    found->second.ended = true;
  }
}

PreviewGate::Answer PreviewGate::open(const fs::path& requested) const {
  std::lock_guard lock(mutex_);
  if (sessions_.empty()) return {};
  std::error_code error;
  const fs::path real = fs::weakly_canonical(requested, error);
  if (error) return {};
  for (const auto& [session_id, preparing] : sessions_) {
    const std::vector<std::string> parts = parts_below(real, preparing.root);
    if (parts.empty()) continue;
    // What the preparation writes has not been read back yet.
    if (parts.front() == preparing.staging_name) return {Verdict::NotReady};
    // Other depths, or another session's directory under the same root, are left to the remaining
    // sessions.
    if (parts.front() != session_id || parts.size() != 3) continue;
    const std::string& key = parts[1];
    if (!is_id(key) || !is_product_name(parts[2])) return {Verdict::Failed};
    const auto ready = preparing.ready.find(key);
    if (ready == preparing.ready.end()) {
      const bool failed = preparing.ended || preparing.failed.contains(key);
      return {failed ? Verdict::Failed : Verdict::NotReady};
    }
    // Until the exchange, a preparation's verified products lie in its own directory.
    const int fd = open_regular(preparing.root / ready->second / key / parts[2]);
    return fd >= 0 ? Answer{Verdict::Open, fd} : Answer{Verdict::Failed};
  }
  return {};
}

}  // namespace kavri
