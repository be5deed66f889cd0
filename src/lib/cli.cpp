#include "lib/cli.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "base/json_message.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "host/answer.h"
#include "host/startup.h"
#include "lib/setup.h"
#include "platform/secure_wipe.h"

namespace kavri {
namespace {

constexpr const char* kUsage =
    "usage: kavri-select-cli call COMMAND [ARGS_JSON | -]\n"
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

// Prints one answer line, then wipes it: an answer may carry the device token.
void print_and_wipe(std::ostream& out, std::string& text) {
  out << text << '\n' << std::flush;
  secure_wipe(text);
}

// Appends to a text that may carry a secret. Growing copies the text into a larger buffer; the
// outgrown buffer is wiped before it is released, so no copy stays behind in freed memory.
void append_wiping(std::string& text, const char* data, std::size_t length) {
  if (text.size() + length > text.capacity()) {
    std::string grown;
    grown.reserve(std::max(text.capacity() * 2, text.size() + length));
    grown.append(text);
    secure_wipe(text);
    text.swap(grown);
  }
  text.append(data, length);
}

// std::getline, but growing the line with append_wiping. False at the end of the input.
bool read_line_wiping(std::istream& in, std::string& line) {
  line.clear();
  std::array<char, 4096> chunk;
  bool read_any = false;
  while (true) {
    in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    auto extracted = static_cast<std::size_t>(in.gcount());
    if (in.good()) {  // the newline was extracted and not stored
      append_wiping(line, chunk.data(), extracted - 1);
      secure_wipe(chunk.data(), chunk.size());
      return true;
    }
    append_wiping(line, chunk.data(), extracted);
    read_any = read_any || extracted > 0;
    if (in.eof()) {
      secure_wipe(chunk.data(), chunk.size());
      return read_any;
    }
    in.clear();  // the chunk filled up before the end of the line
  }
}

// The whole of `in`, for `call COMMAND -`; grown with append_wiping like a served line.
std::string read_all_wiping(std::istream& in) {
  std::string text;
  std::array<char, 4096> chunk;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    append_wiping(text, chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  secure_wipe(chunk.data(), chunk.size());
  return text;
}

int call(AppState& state, const char* command, std::string& args_text) {
  Json args = parse_json_message(args_text);
  // The arguments may carry the admin password or the device token.
  secure_wipe(args_text);
  if (args.is_discarded()) {
    std::cerr << "invalid args for command `" << command << "`: not a JSON text\n";
    return 2;
  }
  LineEventSink events;
  CommandContext context{state, events, nullptr};
  CommandOutcome outcome = make_dispatcher().dispatch(context, command, args);
  secure_wipe_json(args);
  switch (outcome.kind) {
    case CommandOutcome::Kind::Ok:
    case CommandOutcome::Kind::Error: {
      std::string text = take_result_text(outcome);
      print_and_wipe(std::cout, text);
      return outcome.kind == CommandOutcome::Kind::Ok ? 0 : 1;
    }
    case CommandOutcome::Kind::Rejected:
      std::cerr << outcome.rejection << '\n';
      return 2;
  }
  return 2;
}

// One request: {"command": NAME, "args": {...}} → {"ok": …} | {"error": …} | {"rejected": …}.
std::string serve_one(const Dispatcher& dispatcher, CommandContext& context, std::string& line) {
  Json request = parse_json_message(line);
  secure_wipe(line);
  if (request.is_discarded() || !request.is_object()) {
    return rejected_answer_text(
        "request is not a JSON object: expected {\"command\": NAME, \"args\": {...}}");
  }
  auto command = request.find("command");
  if (command == request.end() || !command->is_string()) {
    secure_wipe_json(request);
    return rejected_answer_text("request has no string member `command`");
  }
  auto args_member = request.find("args");
  Json args = args_member == request.end() ? Json::object() : std::move(*args_member);
  CommandOutcome outcome = dispatcher.dispatch(context, command->get<std::string>(), args);
  secure_wipe_json(args);
  secure_wipe_json(request);
  return answer_text(outcome);
}

int serve(AppState& state) {
  Dispatcher dispatcher = make_dispatcher();
  LineEventSink events;
  CommandContext context{state, events, nullptr};
  std::string line;
  while (read_line_wiping(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string answer = serve_one(dispatcher, context, line);
    print_and_wipe(std::cout, answer);
  }
  secure_wipe(line);
  return 0;
}

}  // namespace

int run_cli(int argc, char** argv) {
  std::string mode = argc >= 2 ? argv[1] : "";
  if (!(mode == "call" && (argc == 3 || argc == 4)) && !(mode == "serve" && argc == 2)) {
    std::cerr << kUsage;
    return 2;
  }
  std::shared_ptr<AppState> state;
  try {
    state = run_setup();
  } catch (const std::exception& error) {
    std::cerr << kFatalPrefix << error.what() << '\n';
    return 1;
  }
  if (mode == "serve") return serve(*state);
  std::string args_text = "{}";
  if (argc == 4 && std::strcmp(argv[3], "-") == 0) {
    // Standard input: the way to pass a secret, which would show in the process list as an
    // argument.
    args_text = read_all_wiping(std::cin);
  } else if (argc == 4) {
    args_text = argv[3];
    secure_wipe(argv[3], std::strlen(argv[3]));
  }
  return call(*state, argv[2], args_text);
}

}  // namespace kavri
