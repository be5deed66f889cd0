#pragma once

namespace kavri {

// kavri-select-cli: the command-line bridge to the same set-up step and dispatcher as the window.
//   call COMMAND [ARGS_JSON]  one call; result on stdout (exit 0), envelope on stdout (exit 1),
//                             rejection text on stderr (exit 2)
//   call COMMAND -            the same, the arguments read from standard input (for secrets,
//                             which would show in the process list as an argument)
//   serve                     one JSON request per stdin line, one JSON answer line each
int run_cli(int argc, char** argv);

}  // namespace kavri
