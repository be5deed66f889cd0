// One set and one verification of the admin password: each costs one Argon2id computation
// (19456 KiB, 2 passes) by design. The command figures include the store's write (a full sync);
// the hash figures are Argon2 alone. `peak_rss_MiB` is the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/password_hasher.h"

namespace kavri {
namespace {

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A store in a fresh temporary directory, with the commands of the application.
class Fixture {
 public:
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    state_.paths = AppPaths{dir_ / "data", dir_ / "cache"};
    state_.store = Store::open(state_.paths.data_dir);
  }
  ~Fixture() {
    state_.store.reset();
    std::filesystem::remove_all(dir_);
  }
  CommandOutcome call(std::string_view command, Json args) {
    CommandContext context{state_, events_, nullptr};
    return dispatcher_.dispatch(context, command, args);
  }

 private:
  std::filesystem::path dir_;
  AppState state_;
  NullEventSink events_;
  Dispatcher dispatcher_ = make_dispatcher();
};

void SetAdminPasswordCommand(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    CommandOutcome outcome = fixture.call("set_admin_password", {{"password", "staff-password"}});
    if (outcome.kind != CommandOutcome::Kind::Ok) state.SkipWithError("set failed");
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(SetAdminPasswordCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void VerifyAdminPasswordCommand(benchmark::State& state) {
  Fixture fixture;
  fixture.call("set_admin_password", {{"password", "staff-password"}});
  for (auto _ : state) {
    CommandOutcome outcome =
        fixture.call("verify_admin_password", {{"password", "staff-password"}});
    if (outcome.kind != CommandOutcome::Kind::Ok) state.SkipWithError("verify failed");
  }
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(VerifyAdminPasswordCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void Argon2idHashOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(password_hash::hash_new_password("staff-password"));
}
BENCHMARK(Argon2idHashOnly)->Unit(benchmark::kMillisecond);

void Argon2idCheckOnly(benchmark::State& state) {
  const std::string stored = password_hash::hash_new_password("staff-password");
  for (auto _ : state) {
    benchmark::DoNotOptimize(password_hash::check_password("staff-password", stored));
  }
}
BENCHMARK(Argon2idCheckOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavri

BENCHMARK_MAIN();
