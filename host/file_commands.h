// The file commands of the page (dialogs, byte transfer, backups), served next to the other
// commands by dispatch_command; see commands.h for the list and file_transfer.h for the work.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/commands.h"

namespace tarnwick {

// Answers `name` with `args` when it is a file command and returns true; returns false, without
// answering, for any other name. Dialogs run through services.choose_file (main thread); the
// byte work runs through services.run_in_background. Without services.files every file command
// is rejected with "failed: …".
bool dispatch_file_command(const CommandServices& services, const std::string& name, const nlohmann::json& args,
                           const std::shared_ptr<CommandReply>& reply);

}  // namespace tarnwick
