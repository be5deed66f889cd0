#include "window/hang_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavri {
namespace {

constexpr guint kBoundMs = 20;

enum class Report { Unresponsive, Responsive, Ended };

// How often the watch ends the process after `reports`, counted once the main loop has run well
// past the bound (a cancelled bound never fires, however late the loop turns).
int endings_after(const std::vector<Report>& reports) {
  int endings = 0;
  HangWatch watch(kBoundMs, [&endings] { ++endings; });
  for (Report report : reports) {
    if (report == Report::Ended) {
      watch.process_ended();
    } else {
      watch.responsiveness_changed(report == Report::Responsive);
    }
  }
  bool past = false;
  g_timeout_add(
      kBoundMs * 10,
      +[](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &past);
  while (!past) g_main_context_iteration(nullptr, TRUE);
  return endings;
}

// A process that stays unresponsive is ended once; one that answers again, or ends by itself
// (its successor starts answering afresh), is left alone.
TEST(HangWatch, EndsOnlyAProcessThatStaysUnresponsive) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    int endings;
  };
  const Case cases[] = {
      {"stays unresponsive", {Report::Unresponsive}, 1},
      {"told twice", {Report::Unresponsive, Report::Unresponsive}, 1},
      {"answers again", {Report::Unresponsive, Report::Responsive}, 0},
      {"ends by itself", {Report::Unresponsive, Report::Ended}, 0},
      {"hangs again after answering",
       {Report::Unresponsive, Report::Responsive, Report::Unresponsive},
       1},
      {"only responsive", {Report::Responsive}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(endings_after(c.reports), c.endings) << c.what;
}

}  // namespace
}  // namespace kavri
