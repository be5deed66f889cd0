#include "window/launch_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace kavri {
namespace {

// What follows a web process that failed while it started, by how the failing start began. The
// cases that matter: a customer is never left at the desktop by a second failure, and a start
// that already holds the window without the page never restarts again by itself.
TEST(LaunchRecovery, ChoosesWhatFollowsALaunchFailure) {
  struct Case {
    bool soon_after_restart;
    bool locked;
    bool without_page;
    AfterLaunchFailure expected;
  };
  const Case cases[] = {
      {false, false, false, AfterLaunchFailure::Restart},
      {false, true, false, AfterLaunchFailure::Restart},
      // Staff reloaded the page long after the start without it: an ordinary restart.
      {false, true, true, AfterLaunchFailure::Restart},
      {true, true, false, AfterLaunchFailure::RestartWithoutPage},
      // Unlocked, staff are at the screen: a start-up failure as before.
      {true, false, false, AfterLaunchFailure::GiveUp},
      {true, true, true, AfterLaunchFailure::GiveUp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(after_launch_failure(c.soon_after_restart, c.locked, c.without_page), c.expected)
        << "soon=" << c.soon_after_restart << " locked=" << c.locked
        << " without_page=" << c.without_page;
  }
}

// The old window's display connection passes to the restarted program only while it is handed
// over; the standard descriptors and closed ones are never touched.
TEST(LaunchRecovery, KeepsADescriptorAcrossARestartOnlyWhenAsked) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const auto closes_on_restart = [&] { return (fcntl(ends[0], F_GETFD) & FD_CLOEXEC) != 0; };
  EXPECT_TRUE(keep_across_restart(ends[0], true));
  EXPECT_FALSE(closes_on_restart());
  EXPECT_TRUE(keep_across_restart(ends[0], false));
  EXPECT_TRUE(closes_on_restart());
  close(ends[0]);
  close(ends[1]);
  for (const int fd : {-1, STDIN_FILENO, STDERR_FILENO, ends[0]}) {
    EXPECT_FALSE(keep_across_restart(fd, true)) << "fd " << fd;
  }
}

}  // namespace
}  // namespace kavri
