#pragma once

#include "host/startup.h"

namespace kavri {

// The desktop application: runs `setup`, opens the main window with the embedded page
// and serves the page's calls until the window closes. Returns the process exit status; a
// start-up failure is reported on stderr as "failed to run KAVRI SELECT: …".
//
// Options: --automation (given by WebKitWebDriver) lets a WebDriver session drive the window.
int run_application(int argc, char** argv, const SetupStep& setup);

}  // namespace kavri
