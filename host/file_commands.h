// The file commands of the page (dialogs, byte transfer, backups), served next to the other
// commands by dispatch_command; see commands.h for the list and file_transfer.h for the work.
#pragma once

#include <functional>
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

// The path under the app origin that takes a save's bytes as a request body (POST), without base64:
// "/.host/write-chunk?token=<token>". The platform layer checks that the request comes from the
// app's own page before it hands it here.
inline constexpr const char* kWriteChunkPath = "/.host/write-chunk";

// Appends `body` (at most kMaxChunkBytes) to the file save named by the "token" of `query` (the
// address's query text, percent-encoded), as write_chunk does, in the background. `done` gets the
// outcome, an error text with its code ("invalid: …", "not_found: …", "no_space: …") on failure.
void write_chunk_body(const CommandServices& services, const std::string& query, std::string body,
                      std::function<void(Status)> done);

}  // namespace tarnwick
