#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kavri {

// commands/app_state.h and the platform's interfaces, for the command bodies; the layers above
// only hand them on.
struct AppState;
class PreviewGate;
class EventSink;
class WindowControl;

// What a command body may reach: the shared state, the event sink of the caller (the window or
// the command-line bridge) and the window, when there is one.
struct CommandContext {
  AppState& state;
  EventSink& events;
  WindowControl* window = nullptr;
};

// What a command body answers: a JSON value, or JSON text it wrote itself (large results on hot
// paths, such as the snapshot that answers every hide).
struct CommandResult {
  CommandResult(Json result) : value(std::move(result)) {}  // NOLINT: implicit on purpose
  static CommandResult encoded(std::string json_text) {
    CommandResult result(Json(nullptr));
    result.text = std::move(json_text);
    return result;
  }
  Json value;
  std::string text;  // when not empty, the result as compact JSON text; `value` is unused
};

// A command body. It may change `args` (secret-carrying commands wipe what they read) and throws
// AppError for its failures and ArgumentRejected for arguments that do not decode.
using CommandBody = std::function<CommandResult(CommandContext&, Json& args)>;

// The answer to one call, in the three forms the page and the command-line bridge know.
struct CommandOutcome {
  enum class Kind { Ok, Error, Rejected };
  Kind kind;
  Json value;             // Ok: the result (unless given as text); Error: the envelope
  std::string rejection;  // Rejected: the plain text
  std::string encoded;    // Ok: the result as JSON text, when the command wrote it as text

  static CommandOutcome ok(CommandResult result) {
    return {Kind::Ok, std::move(result.value), {}, std::move(result.text)};
  }
  static CommandOutcome error(Json envelope) { return {Kind::Error, std::move(envelope), {}, {}}; }
  static CommandOutcome rejected(std::string text) {
    return {Kind::Rejected, {}, std::move(text), {}};
  }

  // The result or the envelope as compact JSON text.
  std::string json_text() const { return encoded.empty() ? encode_json_lenient(value) : encoded; }
  // The result or the envelope as a JSON value.
  Json json() const { return encoded.empty() ? value : Json::parse(encoded); }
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

// The gate that the window's asset scheme asks about preview files (commands/preview_gate.h).
std::shared_ptr<const PreviewGate> preview_gate_of(const AppState& state);

// The session whose customer mode holds the window's lock, if any (any thread).
std::optional<std::string> locked_session_of(const AppState& state);

}  // namespace kavri
