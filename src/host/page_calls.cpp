#include "host/page_calls.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "commands/dispatcher.h"
#include "commands/preview_gate.h"
#include "host/answer.h"
#include "platform/secure_wipe.h"

namespace kavri {
namespace {

// Benchmarks only: a file to which each command's name and duration are appended (no arguments,
// no answers), so that the window's own share of a hand-over can be measured.
constexpr const char* kBenchCommandLog = "KAVRI_BENCH_COMMAND_LOG";

// Appends "NAME MILLISECONDS END" to `path` (END: when the command ended, in milliseconds of the
// monotonic clock, so that a preparation followed by polls can be timed whole); a failure only
// loses the figure.
void log_command_time(const std::string& path, const std::string& command,
                      std::chrono::steady_clock::time_point started,
                      std::chrono::steady_clock::time_point ended) {
  using Milliseconds = std::chrono::duration<double, std::milli>;
  if (FILE* log = std::fopen(path.c_str(), "ae")) {
    std::fprintf(log, "%s %.1f %.1f\n", command.c_str(), Milliseconds(ended - started).count(),
                 Milliseconds(ended.time_since_epoch()).count());
    std::fclose(log);
  }
}

}  // namespace

PageCalls::PageCalls(Setup setup, SetupStep step, std::function<void(std::string)> on_setup_failed)
    : setup_(setup), dispatcher_(std::make_unique<const Dispatcher>(make_dispatcher())) {
  if (const char* log = std::getenv(kBenchCommandLog)) command_log_ = log;
  setup_.commands.enqueue(
      [this, step = std::move(step), on_setup_failed = std::move(on_setup_failed)] {
        try {
          state_ = step();
          std::lock_guard lock(gate_mutex_);
          gate_ = preview_gate_of(*state_);
          done_ = state_;
        } catch (const std::exception& error) {
          on_setup_failed(error.what());
        }
      });
}

PageCalls::~PageCalls() = default;

std::optional<std::string> PageCalls::locked_session() const {
  std::lock_guard lock(gate_mutex_);
  return done_ == nullptr ? std::nullopt : locked_session_of(*done_);
}

GatedAsset PageCalls::gate_asset(const std::filesystem::path& requested) const {
  std::shared_ptr<const PreviewGate> gate;
  {
    std::lock_guard lock(gate_mutex_);
    gate = gate_;
  }
  if (gate == nullptr) return {};
  const PreviewGate::Answer answer = gate->open(requested);
  switch (answer.verdict) {
    case PreviewGate::Verdict::Pass:
      return {};
    case PreviewGate::Verdict::Open:
      return {GatedAsset::Status::Open, answer.fd};
    case PreviewGate::Verdict::NotReady:
      return {GatedAsset::Status::NotReady};
    case PreviewGate::Verdict::Failed:
      return {GatedAsset::Status::Failed};
  }
  return {};
}

void PageCalls::invoke(std::string command, Json args, Answer answer) {
  setup_.commands.enqueue([this, command = std::move(command), args = std::move(args),
                           answer = std::move(answer)]() mutable {
    if (state_ == nullptr) {
      // The set-up step failed; the application is ending.
      secure_wipe_json(args);
      std::string text = rejected_answer_text("the application did not start");
      answer(text);
      return;
    }
    CommandContext context{*state_, setup_.events, setup_.window};
    const auto started = std::chrono::steady_clock::now();
    CommandOutcome outcome = dispatcher_->dispatch(context, command, args);
    if (!command_log_.empty()) {
      log_command_time(command_log_, command, started, std::chrono::steady_clock::now());
    }
    secure_wipe_json(args);
    std::string text = answer_text(outcome);
    answer(text);
  });
}

}  // namespace kavri
