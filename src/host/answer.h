#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace kavri {

struct CommandOutcome;  // commands/dispatcher.h

// The one answer envelope of a call, shared by every window backend and the command-line tool:
// {"ok": RESULT}, {"error": ENVELOPE} or {"rejected": TEXT}, as compact JSON text. Every
// function wipes the copies it leaves behind in `outcome`: an answer may carry the device token.
std::string answer_text(CommandOutcome& outcome);

// The result or the error envelope alone (no wrapper), as compact JSON text; for an outcome that
// is not Rejected.
std::string take_result_text(CommandOutcome& outcome);

// {"ok": RESULT} for answers that do not come from a command (dialogs, the cache directory).
std::string ok_answer_text(Json result);

// {"rejected": TEXT}.
std::string rejected_answer_text(std::string reason);

}  // namespace kavri
