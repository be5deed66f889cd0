#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/json.h"

namespace kavri {

// A command body. It may change `args` (secret-carrying commands wipe what they read) and throws
// AppError for its failures and ArgumentRejected for arguments that do not decode.
using CommandBody = std::function<Json(CommandContext&, Json& args)>;

// The answer to one call, in the three forms the page and the command-line bridge know.
struct CommandOutcome {
  enum class Kind { Ok, Error, Rejected };
  Kind kind;
  Json value;             // Ok: the result; Error: the envelope {code, message}
  std::string rejection;  // Rejected: the plain text

  static CommandOutcome ok(Json result) { return {Kind::Ok, std::move(result), {}}; }
  static CommandOutcome error(Json envelope) { return {Kind::Error, std::move(envelope), {}}; }
  static CommandOutcome rejected(std::string text) { return {Kind::Rejected, {}, std::move(text)}; }
};

// The command table by exact name. Shared by the window and the command-line tool.
class Dispatcher {
 public:
  void add(std::string name, CommandBody body);
  bool has(std::string_view name) const;

  // Runs one call to completion on the calling thread. Never throws.
  CommandOutcome dispatch(CommandContext& context, std::string_view name, Json& args) const;

 private:
  std::map<std::string, CommandBody, std::less<>> commands_;
};

// Every command of the application.
Dispatcher make_dispatcher();

}  // namespace kavri
