/*
 * Writes cache products so that a reader never sees a partial file. Each product's bytes go first
 * into an exclusively created temporary beside the target, named from the process id and a
 * process-wide counter, and are hashed. The file is then renamed over the target, either after a
 * full sync (commit_product) or without one (place_product), leaving durability to a
 * ProductFinisher. A finisher thread takes each submitted job, flushes that photo's files and
 * wakes the Batch waiting on it. remove_stale_temporaries deletes temporaries whose writing
 * process has died.
 */
#include "image_cache/products.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "base/unicode_text.h"
#include "platform/atomic_write.h"
#include "platform/process.h"
#include "platform/system.h"

namespace kavri {
namespace {

// Shared by every thread; fetch_add hands each concurrent write a distinct number starting at 0.
std::atomic<std::uint64_t> product_counter{0};

// Removes the stale temporaries among the entries of `directory`, and when `depth` allows, in
// its subdirectories (never through a link).
void sweep_directory(int directory_fd, int depth) {
  // On success the stream owns directory_fd and closedir closes it; when fdopendir fails the
  // descriptor is still ours, hence the close below.
  std::unique_ptr<DIR, int (*)(DIR*)> stream(fdopendir(directory_fd), &closedir);
  if (!stream) {
    close(directory_fd);
    return;
  }
  for (dirent* entry = readdir(stream.get()); entry != nullptr; entry = readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat metadata;
    // Links are statted themselves, so they are neither directory nor regular file and are
    // skipped.
    if (fstatat(dirfd(stream.get()), entry->d_name, &metadata, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // With depth 1 this reaches the session directory and its photo directories; a directory at
    // depth 0 falls to the regular-file test and stays.
    if (S_ISDIR(metadata.st_mode) && depth > 0) {
      // O_NOFOLLOW makes the open fail if the entry became a link after fstatat.
      const int child = openat(dirfd(stream.get()), entry->d_name,
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) sweep_directory(child, depth - 1);
      continue;
    }
    if (!S_ISREG(metadata.st_mode)) continue;
    std::optional<std::int64_t> pid = temporary_name_writer(name);
    // This process is running, so its own temporaries, including those of writes in progress, are
    // never removed.
    if (pid && !process_is_running(*pid)) unlinkat(dirfd(stream.get()), entry->d_name, 0);
  }
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& session_dir) {
  const int fd = open(session_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // nothing prepared yet
  sweep_directory(fd, 1);
}

std::uint64_t next_product_number() { return product_counter.fetch_add(1); }

namespace {

// Ends a failed product write: the temporary goes (a live process's leftovers are never swept,
// and a full disk would keep them), then the failure is thrown.
[[noreturn]] void abandon_product(const StagedProduct& product, int error) {
  // The failure's errno arrives as `error`, taken before unlink can change errno.
  unlink(product.temporary.c_str());
  throw AppError::from_errno(error);
}

}  // namespace

StagedProduct stage_product(const std::filesystem::path& target, std::string_view bytes) {
  std::string name = target.filename().string();
  // An empty or non-UTF-8 file name falls back to "cache" inside the temporary's name.
  if (name.empty() || !is_valid_utf8(name)) name = "cache";
  StagedProduct product;
  product.target = target;
  product.temporary = target.parent_path() / temporary_name(name, getpid(), next_product_number());
  product.fd = create_exclusive(product.temporary);
  if (product.fd < 0) throw AppError::from_errno(errno);
  if (int error = write_all(product.fd, bytes.data(), bytes.size()); error != 0) {
    close(product.fd);
    abandon_product(product, error);
  }
  // The hash is of the bytes in memory; the read-back check comes after the preparation.
  product.entry = CacheEntry{target.string(), bytes.size(), blake3_hex(bytes)};
  return product;
}

void commit_product(StagedProduct& product) {
  int error = full_sync(product.fd);
  // close runs even when the sync failed, and the sync's error takes precedence over close's.
  if (close(product.fd) != 0 && error == 0) error = errno;
  // Cleared before any throw so that no later path closes the descriptor twice.
  product.fd = -1;
  if (error != 0) abandon_product(product, error);
  if (rename(product.temporary.c_str(), product.target.c_str()) != 0) {
    abandon_product(product, errno);
  }
}

void place_product(StagedProduct& product) {
  const int fd = product.fd;
  product.fd = -1;
  // No sync here; the finisher's flush of the photo's files makes them durable later.
  if (close(fd) != 0) abandon_product(product, errno);
  if (rename(product.temporary.c_str(), product.target.c_str()) != 0) {
    abandon_product(product, errno);
  }
}

CacheEntry write_jpeg_product(JpegEncoder& encoder, const ImageView& image,
                              const std::filesystem::path& target, int quality) {
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty() || !target.has_filename()) throw AppError::cache("CACHE_PATH_INVALID");
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) throw AppError::io(error.message());

  std::string_view bytes = encoder.encode(image, quality);
  StagedProduct product = stage_product(target, bytes);
  commit_product(product);
  // Makes the rename itself durable, not just the file's bytes.
  sync_directory(parent);
  return product.entry;
}

CacheEntry write_jpeg_product(const ImageView& image, const std::filesystem::path& target,
                              int quality) {
  JpegEncoder encoder;
  return write_jpeg_product(encoder, image, target, quality);
}

std::vector<CacheEntry> ProductFinisher::Batch::wait() {
  std::unique_lock lock(mutex_);
  // pending_ starts false, so a batch never submitted returns at once. entries_ is moved out, so a
  // second wait returns an empty vector.
  finished_.wait(lock, [this] { return !pending_; });
  if (error_) throw *error_;
  return std::move(entries_);
}

void ProductFinisher::Batch::finish(std::optional<AppError> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
  pending_ = false;
  finished_.notify_all();
}

ProductFinisher::ProductFinisher(unsigned threads) {
  try {
    threads_.start(threads, [this] { run(); });
  } catch (...) {
    stop();  // the threads already started must end before the object goes
    throw;
  }
}

ProductFinisher::~ProductFinisher() { stop(); }

void ProductFinisher::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  threads_.join();
}

void ProductFinisher::submit(Batch& batch, std::filesystem::path directory,
                             std::vector<std::filesystem::path> files) {
  {
    std::lock_guard batch_lock(batch.mutex_);
    // Marked before the job is queued: otherwise a fast thread could finish first and this true
    // would leave wait blocked forever.
    batch.pending_ = true;
  }
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{&batch, std::move(directory), std::move(files)});
  }
  queued_.notify_one();
}

void ProductFinisher::run() {
  for (;;) {
    std::unique_lock lock(mutex_);
    queued_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Threads end only when stopping and the queue is empty, so jobs already queued are still
    // flushed.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked before the flush so other threads can take jobs meanwhile.
    lock.unlock();

    const int error = flush_written_files(job.directory, job.files);
    job.batch->finish(error == 0 ? std::nullopt
                                 : std::optional<AppError>(AppError::from_errno(error)));
  }
}

}  // namespace kavri
