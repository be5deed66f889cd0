#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/app_error.h"
#include "base/thread_group.h"
#include "image_cache/hashing.h"
#include "image_cache/image.h"
#include "image_cache/jpeg_codec.h"

namespace kavri {

// The next value of the process-wide product counter (0, 1, 2, …; never reset). It names the
// temporary files of products, so no two writes in one process ever share a temporary name.
std::uint64_t next_product_number();

// A product whose bytes sit in their exclusively created temporary sibling, not yet forced to
// stable storage and not yet in place. Its entry is the target's path with the size and hash of
// the bytes written.
struct StagedProduct {
  int fd = -1;
  std::filesystem::path temporary;
  std::filesystem::path target;
  CacheEntry entry;
};

// Creates ".{name}.{pid}.{counter}.tmp" beside `target`, writes `bytes` into it and hashes them
// (the verification after a preparation reads every product back from disk). Throws
// AppError::io; a temporary that was created stays behind on failure (its name is never reused).
StagedProduct stage_product(const std::filesystem::path& target, std::string_view bytes);

// Forces the staged bytes to stable storage, closes the file and renames it over the target
// (the rename replaces an existing target in one step). Throws AppError::io.
void commit_product(StagedProduct& product);

// Writes `image` as a JPEG product at `target`: parent created when missing, temporary, full
// sync, rename, directory sync; answers the entry of the bytes written. Throws AppError
// (Cache "CACHE_PATH_INVALID", Io, Image).
CacheEntry write_jpeg_product(JpegEncoder& encoder, const ImageView& image,
                              const std::filesystem::path& target, int quality);
CacheEntry write_jpeg_product(const ImageView& image, const std::filesystem::path& target,
                              int quality);

// Removes what killed writers left behind in a session's cache: the temporaries
// ".{name}.{pid}.{counter}.tmp" of product and manifest writes, in `session_dir` and in its photo
// directories, whose process is no longer running. Files of running processes (this one
// included), other names, links and directories stay. Best effort: a file that cannot be
// removed stays, as it would have without the sweep.
void remove_stale_temporaries(const std::filesystem::path& session_dir);

// Finishes staged products on I/O threads, so that the wait for the disk flush of one product
// overlaps the encoding of the next. Each product is synced before its rename, as always.
class ProductFinisher {
 public:
  // Products of one photo, finished in any order; the caller waits for all of them.
  class Batch {
   public:
    explicit Batch(std::size_t size) : entries_(size), errors_(size) {}
    // Blocks until every submitted product is finished; rethrows the failure of the earliest
    // product (in the order of their indexes) that failed.
    std::vector<CacheEntry> wait();
    bool failed() const;

   private:
    friend class ProductFinisher;
    void finish(std::size_t index, std::optional<CacheEntry> entry, std::optional<AppError> error);

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t pending_ = 0;
    bool failed_ = false;
    std::vector<CacheEntry> entries_;
    std::vector<std::optional<AppError>> errors_;
  };

  explicit ProductFinisher(unsigned threads);
  ~ProductFinisher();
  ProductFinisher(const ProductFinisher&) = delete;
  ProductFinisher& operator=(const ProductFinisher&) = delete;

  // Hands over a staged product (and its open file). Blocks while too many are queued.
  void submit(StagedProduct product, Batch& batch, std::size_t index);

 private:
  struct Job {
    StagedProduct product;
    Batch* batch;
    std::size_t index;
  };
  void run();
  void stop();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable drained_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  ThreadGroup threads_;
};

}  // namespace kavri
