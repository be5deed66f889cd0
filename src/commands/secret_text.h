#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace kavri {

// A text that carries a secret (the admin password, the device token). Not copyable; a move
// wipes the source, and the whole buffer is overwritten with zeros when it goes away, on every
// path out of a command.
class SecretText {
 public:
  SecretText() = default;
  // Takes the text's buffer and wipes what is left in `text` (a short text is kept inside the
  // string object itself, and a move copies it).
  explicit SecretText(std::string&& text);
  SecretText(SecretText&& other) noexcept : SecretText(std::move(other.text_)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  std::string_view view() const { return text_; }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

// Takes the string argument `member` of `command` out of `args` and wipes what it leaves behind
// in the JSON value. Throws ArgumentRejected when the member is missing or not a string; the
// rejection names the JSON type only, never the value, so that a secret sent with the wrong type
// is not echoed.
SecretText take_secret_argument(std::string_view command, Json& args, std::string_view member);

}  // namespace kavri
