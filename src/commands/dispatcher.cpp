/*
 * Keeps the command bodies by exact name and runs one call, turning every failure into one of
 * three outcomes the caller can send on: a rejection for unknown commands and undecodable
 * arguments, an error envelope for thrown errors, and the result otherwise.
 */
#include "commands/dispatcher.h"

#include "base/app_error.h"
#include "commands/arguments.h"

namespace kavri {

void Dispatcher::add(std::string name, CommandBody body) {
  // Adding a name that is already present replaces its body.
  commands_.insert_or_assign(std::move(name), std::move(body));
}

bool Dispatcher::has(std::string_view name) const { return commands_.contains(name); }

CommandOutcome Dispatcher::dispatch(CommandContext& context, std::string_view name,
                                    Json& args) const {
  auto command = commands_.find(name);
  if (command == commands_.end()) {
    return CommandOutcome::rejected("command " + std::string(name) + " not found");
  }
  try {
    return CommandOutcome::ok(command->second(context, args));
  } catch (const ArgumentRejected& rejection) {
    return CommandOutcome::rejected(rejection.what());
  } catch (const AppError& error) {
    return CommandOutcome::error(error.envelope());
  } catch (const std::bad_alloc&) {
    return CommandOutcome::error(AppError::io("out of memory").envelope());
  } catch (const std::exception& error) {
    // Library failures that escaped the command's own error mapping still reach the page as one
    // envelope.
    return CommandOutcome::error(AppError::io(error.what()).envelope());
  }
}

}  // namespace kavri
