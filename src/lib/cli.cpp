#include "lib/cli.h"

#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/dispatcher.h"
#include "commands/secure_wipe.h"
#include "lib/setup.h"

namespace kavri {
namespace {

constexpr const char* kUsage =
    "usage: kavri-select-cli call COMMAND [ARGS_JSON]\n"
    "       kavri-select-cli serve\n";

// Events can come from render workers while the command thread waits; one line each.
class LineEventSink final : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override {
    Json line = Json::object();
    line["event"] = name;
    line["payload"] = payload;
    std::string text = encode_json_lenient(line);
    std::lock_guard lock(mutex_);
    std::cout << text << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

int call(AppState& state, const char* command, char* args_text) {
  Json args = Json::parse(args_text, nullptr, /*allow_exceptions=*/false);
  // The arguments may carry the admin password or the device token.
  secure_wipe(args_text, std::strlen(args_text));
  if (args.is_discarded()) {
    std::cerr << "invalid args for command `" << command << "`: not a JSON text\n";
    return 2;
  }
  LineEventSink events;
  CommandContext context{state, events, nullptr};
  CommandOutcome outcome = make_dispatcher().dispatch(context, command, args);
  switch (outcome.kind) {
    case CommandOutcome::Kind::Ok:
      std::cout << encode_json_lenient(outcome.value) << '\n';
      return 0;
    case CommandOutcome::Kind::Error:
      std::cout << encode_json_lenient(outcome.value) << '\n';
      return 1;
    case CommandOutcome::Kind::Rejected:
      std::cerr << outcome.rejection << '\n';
      return 2;
  }
  return 2;
}

Json rejected(std::string text) {
  Json answer = Json::object();
  answer["rejected"] = std::move(text);
  return answer;
}

// One request: {"command": NAME, "args": {...}} → {"ok": …} | {"error": …} | {"rejected": …}.
Json serve_one(const Dispatcher& dispatcher, CommandContext& context, std::string& line) {
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  secure_wipe(line);
  if (request.is_discarded() || !request.is_object()) {
    return rejected("request is not a JSON object: expected {\"command\": NAME, \"args\": {...}}");
  }
  auto command = request.find("command");
  if (command == request.end() || !command->is_string()) {
    return rejected("request has no string member `command`");
  }
  auto args_member = request.find("args");
  Json args = args_member == request.end() ? Json::object() : std::move(*args_member);
  CommandOutcome outcome = dispatcher.dispatch(context, command->get<std::string>(), args);
  Json answer = Json::object();
  switch (outcome.kind) {
    case CommandOutcome::Kind::Ok:
      answer["ok"] = std::move(outcome.value);
      break;
    case CommandOutcome::Kind::Error:
      answer["error"] = std::move(outcome.value);
      break;
    case CommandOutcome::Kind::Rejected:
      return rejected(std::move(outcome.rejection));
  }
  return answer;
}

int serve(AppState& state) {
  Dispatcher dispatcher = make_dispatcher();
  LineEventSink events;
  CommandContext context{state, events, nullptr};
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string answer = encode_json_lenient(serve_one(dispatcher, context, line));
    std::cout << answer << '\n' << std::flush;
  }
  return 0;
}

}  // namespace

int run_cli(int argc, char** argv) {
  std::string mode = argc >= 2 ? argv[1] : "";
  if (!(mode == "call" && (argc == 3 || argc == 4)) && !(mode == "serve" && argc == 2)) {
    std::cerr << kUsage;
    return 2;
  }
  std::unique_ptr<AppState> state;
  try {
    state = run_setup();
  } catch (const std::exception& error) {
    std::cerr << kFatalPrefix << error.what() << '\n';
    return 1;
  }
  if (mode == "serve") return serve(*state);
  char empty_args[] = "{}";
  return call(*state, argv[2], argc == 4 ? argv[3] : empty_args);
}

}  // namespace kavri
