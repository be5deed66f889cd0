#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kavri {

// An argument object that does not decode. Not an AppError: the bridge answers it with plain
// text and the command body never runs.
class ArgumentRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JSON type of a value, for rejection texts. Never the value itself: an argument may be a
// secret sent with the wrong type.
std::string describe(const Json& value);

// Throws the plain-text rejection of the argument `key` of `command`.
[[noreturn]] void reject_argument(std::string_view command, std::string_view key,
                                  const std::string& reason);

// Strict reader of one JSON object of arguments (or of a record inside one). Members are found by
// exact name; undeclared members are ignored; every failure names the argument key, the command
// and the reason.
class ArgReader {
 public:
  // The top-level argument object of `command`.
  ArgReader(std::string_view command, const Json& args);

  std::string string(std::string_view member) const;
  // Absent and null both read as "no value".
  std::optional<std::string> optional_string(std::string_view member) const;
  std::int64_t int64(std::string_view member) const;
  // Absent and null both read as "no value"; otherwise an integer of at least 1.
  std::optional<std::int64_t> optional_positive_int64(std::string_view member) const;
  // Absent and null both read as "no value"; otherwise an absolute http or https address
  // without white space or control characters (the ERP base URL the page normalised).
  std::optional<std::string> optional_http_url(std::string_view member) const;
  std::uint32_t uint32(std::string_view member) const;
  ArgReader record(std::string_view member) const;
  std::vector<ArgReader> records(std::string_view member) const;
  std::vector<std::string> strings(std::string_view member) const;
  // Absent and null both read as an empty list.
  std::vector<std::string> optional_strings(std::string_view member) const;

 private:
  ArgReader(std::string_view command, std::string key, std::string path, const Json* value);
  const Json& required(std::string_view member) const;
  const Json* optional(std::string_view member) const;
  ArgReader child(std::string_view member, const Json& value) const;
  [[noreturn]] void reject(std::string_view member, const std::string& reason) const;

  std::string command_;
  std::string key_;   // the top-level argument key, empty at the top
  std::string path_;  // where this record sits below the key, e.g. "photos[2]"
  const Json* value_;
};

}  // namespace kavri
