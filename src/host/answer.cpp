/*
 * Turns a command's outcome, a bare result or a refusal into the envelope text. A secret-bearing
 * outcome is encoded once, and its JSON value and its encoded copy are wiped before the text is
 * returned.
 */
#include "host/answer.h"

#include "commands/dispatcher.h"
#include "platform/secure_wipe.h"

namespace kavri {

std::string take_result_text(CommandOutcome& outcome) {
  std::string text = outcome.json_text();
  secure_wipe_json(outcome.value);
  secure_wipe(outcome.encoded);
  return text;
}

std::string answer_text(CommandOutcome& outcome) {
  if (outcome.kind == CommandOutcome::Kind::Rejected) {
    return rejected_answer_text(std::move(outcome.rejection));
  }
  // Built as text around the result, so that no further copy of a secret is made.
  std::string inner = take_result_text(outcome);
  // Ok and error outcomes differ only in the key: an error envelope E becomes {"error":E}.
  std::string text = outcome.kind == CommandOutcome::Kind::Ok ? "{\"ok\":" : "{\"error\":";
  // Room for the prefix, the result and the closing brace, so the final push_back cannot
  // reallocate and leave a freed copy of the result behind.
  text.reserve(text.size() + inner.size() + 1);
  text.append(inner).push_back('}');
  secure_wipe(inner);
  return text;
}

std::string ok_answer_text(Json result) {
  Json answer = Json::object();
  answer["ok"] = std::move(result);
  return encode_json_lenient(answer);
}

std::string rejected_answer_text(std::string reason) {
  Json answer = Json::object();
  answer["rejected"] = std::move(reason);
  return encode_json_lenient(answer);
}

}  // namespace kavri
