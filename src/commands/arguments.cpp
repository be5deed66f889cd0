/*
 * Reads a command's JSON argument object strictly. The top reader checks that it has an object,
 * and record, records and child hand out readers for nested maps. Each nested reader keeps the
 * top-level key and a dotted path below it, so that reject can name the key, the command, the
 * reason and the place. Every failure throws ArgumentRejected. Readers keep a pointer into the
 * Json, which must outlive them.
 */
#include "commands/arguments.h"

#include <algorithm>
#include <limits>

namespace kavri {
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    // Signed and unsigned integers share one name, so the text does not depend on how the number
    // was stored.
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

void reject_argument(std::string_view command, std::string_view key, const std::string& reason) {
  throw ArgumentRejected("invalid args `" + std::string(key) + "` for command `" +
                         std::string(command) + "`: " + reason);
}

ArgReader::ArgReader(std::string_view command, const Json& args)
    : command_(command), value_(&args) {
  // A non-object is refused before any member is read; with no key yet, the message names none.
  if (!args.is_object()) {
    throw ArgumentRejected("invalid args for command `" + command_ + "`: invalid type: " +
                           describe(args) + ", expected an object of arguments");
  }
}

ArgReader::ArgReader(std::string_view command, std::string key, std::string path, const Json* value)
    : command_(command), key_(std::move(key)), path_(std::move(path)), value_(value) {}

// At the top, `member` is the key and no place is given. Below it, `key_` is named and the member
// is added to the path. For example, key "order", path "photos[2]" and member "width" give "at
// `photos[2].width`".
void ArgReader::reject(std::string_view member, const std::string& reason) const {
  std::string key = key_.empty() ? std::string(member) : key_;
  std::string where = path_;
  // An empty member, as records passes for a whole element, leaves the path unchanged.
  if (!key_.empty() && !member.empty()) where += (where.empty() ? "" : ".") + std::string(member);
  std::string text = "invalid args `" + key + "` for command `" + command_ + "`: " + reason;
  if (!where.empty()) text += " at `" + where + "`";
  throw ArgumentRejected(text);
}

const Json* ArgReader::optional(std::string_view member) const {
  auto it = value_->find(member);
  // A null member counts as absent.
  if (it == value_->end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& ArgReader::required(std::string_view member) const {
  auto it = value_->find(member);
  if (it == value_->end()) {
    // A null member is present here; the caller's type check then rejects it.
    reject(member, key_.empty()
                       ? "command " + command_ + " missing required key " + std::string(member)
                       : "missing field `" + std::string(member) + "`");
  }
  // reject never returns, so `it` is never the end iterator here.
  return *it;
}

std::string ArgReader::string(std::string_view member) const {
  const Json& value = required(member);
  if (!value.is_string())
    reject(member, "invalid type: " + describe(value) + ", expected a string");
  return value.get<std::string>();
}

std::optional<std::string> ArgReader::optional_string(std::string_view member) const {
  const Json* value = optional(member);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) {
    reject(member, "invalid type: " + describe(*value) + ", expected a string or null");
  }
  return value->get<std::string>();
}

std::int64_t ArgReader::int64(std::string_view member) const {
  const Json& value = required(member);
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    // Unsigned values above the i64 maximum, such as 9223372036854775808, are refused as a wrong
    // value rather than a wrong type.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
    reject(member, "invalid value: integer `" + value.dump() + "`, expected i64");
  }
  // Floating point values, including 1.0, are refused here as a wrong type.
  reject(member, "invalid type: " + describe(value) + ", expected i64");
}

std::optional<std::int64_t> ArgReader::optional_positive_int64(std::string_view member) const {
  if (optional(member) == nullptr) return std::nullopt;
  // Goes through int64, so 0 and -3 reach the check below as integers and are refused there.
  std::int64_t number = int64(member);
  if (number < 1) {
    reject(member, "invalid value: integer `" + std::to_string(number) + "`, expected 1 or more");
  }
  return number;
}

std::optional<std::string> ArgReader::optional_http_url(std::string_view member) const {
  std::optional<std::string> url = optional_string(member);
  if (!url) return url;
  bool scheme = url->starts_with("http://") || url->starts_with("https://");
  // This is only used when `scheme` holds; otherwise the condition below refuses the URL anyway.
  std::size_t rest = url->find("//") + 2;
  // Space, control bytes and DEL fail; bytes of 0x80 or more pass, so non-ASCII UTF-8 is accepted.
  bool printable = std::all_of(url->begin(), url->end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f;
  });
  if (!scheme || rest >= url->size() || !printable) {
    reject(member, "invalid value: expected an absolute http or https URL");
  }
  return url;
}

std::uint32_t ArgReader::uint32(std::string_view member) const {
  const Json& value = required(member);
  if (!value.is_number_integer()) {
    reject(member, "invalid type: " + describe(value) + ", expected u32");
  }
  // Both stored integer kinds are accepted within 0 to 4294967295; anything outside that range is
  // refused as a wrong value.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (!value.is_number_unsigned() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  reject(member, "invalid value: integer `" + value.dump() + "`, expected u32");
}

ArgReader ArgReader::child(std::string_view member, const Json& value) const {
  // From the top, the member becomes the key with an empty path. For example, record("order")
  // followed by record("size") gives key "order" and path "size".
  if (key_.empty()) return ArgReader(command_, std::string(member), "", &value);
  std::string path = path_.empty() ? std::string(member) : path_ + "." + std::string(member);
  return ArgReader(command_, key_, path, &value);
}

ArgReader ArgReader::record(std::string_view member) const {
  const Json& value = required(member);
  if (!value.is_object()) reject(member, "invalid type: " + describe(value) + ", expected a map");
  return child(member, value);
}

std::vector<ArgReader> ArgReader::records(std::string_view member) const {
  const Json& value = required(member);
  if (!value.is_array()) {
    reject(member, "invalid type: " + describe(value) + ", expected a sequence");
  }
  std::vector<ArgReader> result;
  result.reserve(value.size());
  ArgReader list = child(member, value);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& element = value[i];
    // At the top, records("photos") gives key "photos" and element paths "[2]". Below a key, the
    // element paths read "photos[2]".
    std::string element_path = list.path_ + "[" + std::to_string(i) + "]";
    ArgReader element_reader(command_, list.key_, element_path, &element);
    if (!element.is_object()) {
      // One non-object element refuses the whole list.
      element_reader.reject("", "invalid type: " + describe(element) + ", expected a map");
    }
    result.push_back(element_reader);
  }
  return result;
}

std::vector<std::string> ArgReader::optional_strings(std::string_view member) const {
  // A null list reads as empty here, because strings would refuse null as a wrong type.
  if (optional(member) == nullptr) return {};
  return strings(member);
}

std::vector<std::string> ArgReader::strings(std::string_view member) const {
  const Json& value = required(member);
  if (!value.is_array()) {
    reject(member, "invalid type: " + describe(value) + ", expected a sequence");
  }
  std::vector<std::string> result;
  result.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) {
      // The failing element's index is given in the reason, not in the path.
      reject(member, "invalid type: " + describe(value[i]) + ", expected a string in element " +
                         std::to_string(i));
    }
    result.push_back(value[i].get<std::string>());
  }
  return result;
}

}  // namespace kavri
