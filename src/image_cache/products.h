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
// AppError::io; on failure the temporary is removed (its name is never reused).
StagedProduct stage_product(const std::filesystem::path& target, std::string_view bytes);

// Forces the staged bytes to stable storage, closes the file and renames it over the target
// (the rename replaces an existing target in one step). Throws AppError::io and removes the
// temporary.
void commit_product(StagedProduct& product);

// Closes the staged file and renames it over the target without waiting for the disk: a
// ProductFinisher makes the photo's products durable together. Throws AppError::io and removes
// the temporary.
void place_product(StagedProduct& product);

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

// Finishes each photo's products on I/O threads: once all of a photo's products are in place,
// they are made durable together (one flush of the file system on Linux rather than one per
// file), and the wait for the disk overlaps the encoding of the next photo. The manifest, which
// alone makes a cache usable, is written only after every photo's flush.
class ProductFinisher {
 public:
  // The products of one photo: their entries, and the flush the caller waits for.
  class Batch {
   public:
    explicit Batch(std::size_t size) : entries_(size) {}
    void set_entry(std::size_t index, CacheEntry entry) { entries_[index] = std::move(entry); }
    // Blocks until the submitted flush has ended (at once when none was submitted); rethrows
    // its failure.
    std::vector<CacheEntry> wait();

   private:
    friend class ProductFinisher;
    void finish(std::optional<AppError> error);

    std::mutex mutex_;
    std::condition_variable finished_;
    bool pending_ = false;
    std::optional<AppError> error_;
    std::vector<CacheEntry> entries_;
  };

  explicit ProductFinisher(unsigned threads);
  ~ProductFinisher();
  ProductFinisher(const ProductFinisher&) = delete;
  ProductFinisher& operator=(const ProductFinisher&) = delete;

  // Starts making `files`, placed in `directory`, durable; `batch` waits for it.
  void submit(Batch& batch, std::filesystem::path directory,
              std::vector<std::filesystem::path> files);

 private:
  struct Job {
    Batch* batch;
    std::filesystem::path directory;
    std::vector<std::filesystem::path> files;
  };
  void run();
  void stop();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  ThreadGroup threads_;
};

}  // namespace kavri
