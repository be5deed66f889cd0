/*
 * Writes files durably through an exclusively created temporary sibling. atomic_write_file checks
 * the name, takes a descriptor from create_temporary_sibling, fills it with write_all, forces it
 * out with full_sync, renames it onto the target and syncs the directory. Helpers report errno
 * values, and only atomic_write_file and create_temporary_sibling turn them into AppError.
 */
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/app_error.h"
#include "base/unicode_text.h"

namespace kavri {

void sync_directory(const std::filesystem::path& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)full_sync(fd);
  close(fd);
}

int create_exclusive(const std::filesystem::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int write_all(int fd, const void* bytes, std::size_t size) {
  const char* cursor = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t written = write(fd, cursor, size);
    if (written < 0) {
      // An interrupted write is retried from the same cursor; any other error stops the loop with
      // the earlier bytes already written.
      if (errno == EINTR) continue;
      return errno;
    }
    // A partial write advances past what was taken, so the next call sends only the rest.
    cursor += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

std::string temporary_name(std::string_view name, std::int64_t pid, std::uint64_t n) {
  return "." + std::string(name) + "." + std::to_string(pid) + "." + std::to_string(n) + ".tmp";
}

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Example: ".report.csv.4711.3.tmp" loses the dot and suffix to give "report.csv.4711.3"; the last
// dot splits off counter "3", the next one pid "4711", which is returned.
std::optional<std::int64_t> temporary_name_writer(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  // At least one character must lie between the leading dot and ".tmp", so ".tmp" and "..tmp" are
  // refused.
  if (file_name.size() <= 1 + kSuffix.size() || file_name.front() != '.' ||
      !file_name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string_view rest = file_name.substr(1, file_name.size() - 1 - kSuffix.size());
  const std::size_t counter_dot = rest.rfind('.');
  if (counter_dot == std::string_view::npos || !all_digits(rest.substr(counter_dot + 1))) {
    return std::nullopt;
  }
  rest = rest.substr(0, counter_dot);
  const std::size_t pid_dot = rest.rfind('.');
  // A pid dot at position 0 means an empty file name part, as in "..12.0.tmp", which
  // temporary_name never makes from a usable name.
  if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
  const std::string_view pid = rest.substr(pid_dot + 1);
  // At most 18 digits always fits in a signed 64-bit value, so stoll cannot overflow.
  if (!all_digits(pid) || pid.size() > 18) return std::nullopt;
  return std::stoll(std::string(pid));
}

TemporaryFile create_temporary_sibling(const std::filesystem::path& directory,
                                       const std::string& name) {
  constexpr std::uint64_t kTemporaryNames = 100;
  // Names n = 0 to 99 are tried in turn; a taken name moves on, and any other failure throws at
  // once.
  for (std::uint64_t n = 0; n < kTemporaryNames; ++n) {
    std::filesystem::path temporary = directory / temporary_name(name, getpid(), n);
    int fd = create_exclusive(temporary);
    if (fd >= 0) return {fd, std::move(temporary)};
    if (errno != EEXIST) throw AppError::from_errno(errno);
  }
  throw AppError::export_failed("无法创建导出临时文件");
}

void atomic_write_file(const std::filesystem::path& directory, const std::filesystem::path& target,
                       std::string_view bytes, ExistingTarget existing) {
  std::string name = target.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
    throw AppError::export_failed("导出文件名无效");
  }
  TemporaryFile temporary = create_temporary_sibling(directory, name);

  int error = write_all(temporary.fd, bytes.data(), bytes.size());
  // Each step runs only while no error is recorded, so the first failure is the one reported;
  // close still runs so the descriptor is never left open.
  if (error == 0) error = full_sync(temporary.fd);
  if (close(temporary.fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    if (existing == ExistingTarget::Replace) {
      if (rename(temporary.path.c_str(), target.c_str()) != 0) error = errno;
    } else {
      error = rename_without_replacing(temporary.path, target);
    }
  }
  if (error != 0) {
    // The temporary goes away on every failure, including a failed rename, so the target keeps its
    // old content.
    unlink(temporary.path.c_str());
    // Under Keep, EEXIST can only come from rename_without_replacing finding the target name
    // taken.
    if (error == EEXIST && existing == ExistingTarget::Keep) {
      throw AppError::export_failed("已有同名文件，未覆盖：" + name);
    }
    throw AppError::from_errno(error);
  }
  // The rename itself lives in the directory: without this, a power cut can bring the old file
  // back.
  sync_directory(directory);
}

}  // namespace kavri
