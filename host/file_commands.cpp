// Argument checks and answers of the file commands. A dialog's path never reaches the page: the
// page gets a token and the chosen name. Bytes travel as base64 text in both directions, or a save's
// bytes as the body of a request to kWriteChunkPath.
#include "host/file_commands.h"

#include <cctype>
#include <cmath>
#include <set>
#include <utility>

#include "host/base64.h"
#include "host/file_transfer.h"
#include "host/log.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using Reply = std::shared_ptr<CommandReply>;

// A text argument, or nothing when it is missing or not text.
std::optional<std::string> text_argument(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

// A whole number argument in [0, 2^53], or nothing.
std::optional<std::uint64_t> count_argument(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return std::nullopt;
  const json& value = args[key];
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (number >= 0 && number <= 9007199254740992.0 && std::floor(number) == number) return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

void answer(const Reply& reply, const Status& status) {
  if (status) {
    reply->resolve(nullptr);
  } else {
    reply->reject(status.error());
  }
}

// A name typed without the kind's extension gets it, as people expect of a save dialog, unless a file
// of that longer name exists: the dialog asked about replacing the name as typed only.
std::filesystem::path with_extension(const std::filesystem::path& chosen, const std::string& kind) {
  std::string name = chosen.filename().string();
  for (char& character : name) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  const auto ends_with = [&name](std::string_view suffix) {
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  const std::string extension = kind == "html" ? ".html" : ".tarnwick";
  if (ends_with(extension) || (kind == "html" && ends_with(".htm"))) return chosen;
  std::filesystem::path longer = chosen;
  longer += extension;
  std::error_code error;
  return std::filesystem::exists(longer, error) || error ? chosen : longer;
}

json opened_json(const OpenedFile& file) { return {{"token", file.token}, {"size", file.size}}; }

void choose(const CommandServices& services, const std::string& name, const json& args, const Reply& reply) {
  FileDialogRequest request;
  if (name == "choose_open_file") {
    request.mode = FileDialogRequest::Mode::open_file;
  } else if (name == "choose_save_folder") {
    request.mode = FileDialogRequest::Mode::choose_folder;
  }
  if (request.mode != FileDialogRequest::Mode::choose_folder) {
    auto kind = text_argument(args, "kind");
    if (!kind || (*kind != "archive" && *kind != "html")) return reply->reject("invalid: " + name + " needs \"kind\": \"archive\" or \"html\"");
    request.kind = *kind;
  }
  if (request.mode != FileDialogRequest::Mode::open_file) {
    auto suggested = text_argument(args, "suggested_name");
    if (!suggested || !is_valid_file_name(*suggested)) return reply->reject("invalid: " + name + " needs a plain file name \"suggested_name\"");
    request.suggested_name = *suggested;
  }
  if (args.is_object() && args.contains("title")) {
    auto title = text_argument(args, "title");
    if (!title || title->size() > 200 || !is_valid_file_name(*title)) return reply->reject("invalid: \"title\" must be a short text");
    request.title = *title;
  }
  if (!services.choose_file) return reply->reject("failed: this program shows no file dialogs");
  auto files = services.files;
  services.choose_file(request, [files, request, reply](Result<std::optional<std::filesystem::path>> chosen) {
    if (!chosen) return reply->reject(chosen.error());
    if (!chosen.value()) return reply->resolve(nullptr);
    const std::filesystem::path path =
        request.mode == FileDialogRequest::Mode::save_file ? with_extension(*chosen.value(), request.kind) : *chosen.value();
    if (request.mode == FileDialogRequest::Mode::open_file) {
      auto opened = files->begin_open(path);
      if (!opened) return reply->reject(opened.error());
      json result = opened_json(opened.value());
      result["name"] = path.filename().string();
      return reply->resolve(result);
    }
    auto token = request.mode == FileDialogRequest::Mode::save_file ? files->begin_file_save(path)
                                                                     : files->begin_folder_save(path, request.suggested_name);
    if (!token) return reply->reject(token.error());
    const std::string shown = request.mode == FileDialogRequest::Mode::save_file ? path.filename().string() : request.suggested_name;
    reply->resolve({{"token", token.value()}, {"name", shown}});
  });
}

// The commands that need a token; the work runs in the background.
void with_token(const CommandServices& services, const std::string& name, const json& args, const Reply& reply) {
  auto token = text_argument(args, "token");
  if (!token) return reply->reject("invalid: " + name + " needs a text argument \"token\"");
  auto files = services.files;
  if (name == "write_chunk" || name == "write_folder_file") {
    auto data = text_argument(args, "data_base64");
    if (!data) return reply->reject("invalid: " + name + " needs a text argument \"data_base64\"");
    if (data->size() > (kMaxChunkBytes / 3 + 1) * 4) return reply->reject("invalid: more than 8 MiB in one call");
    std::optional<std::string> path;
    if (name == "write_folder_file" && !(path = text_argument(args, "path"))) {
      return reply->reject("invalid: write_folder_file needs a text argument \"path\"");
    }
    const bool append = args.is_object() && args.value("append", false) == true;
    return services.run_in_background([files, token = *token, data = std::move(*data), path, append, reply] {
      auto bytes = decode_base64(data);
      if (!bytes) return reply->reject("invalid: data_base64: " + bytes.error());
      answer(reply, path ? files->write_folder_file(token, *path, bytes.value(), append) : files->write_chunk(token, bytes.value()));
    });
  }
  if (name == "read_chunk") {
    auto offset = count_argument(args, "offset");
    auto length = count_argument(args, "length");
    if (!offset || !length) return reply->reject("invalid: read_chunk needs whole numbers \"offset\" and \"length\"");
    if (*length > kMaxChunkBytes) return reply->reject("invalid: read_chunk reads at most 8 MiB at once");
    return services.run_in_background([files, token = *token, offset = *offset, length = *length, reply] {
      auto bytes = files->read_chunk(token, offset, length);
      if (!bytes) return reply->reject(bytes.error());
      reply->resolve(encode_base64(bytes.value()));
    });
  }
  if (name == "finish_save") {
    return services.run_in_background([files, token = *token, reply] {
      auto path = files->finish_save(token);
      if (!path) {
        log_warning("finishing a save failed: " + path.error());
        return reply->reject(path.error());
      }
      reply->resolve({{"path", path.value().string()}});
    });
  }
  answer(reply, name == "abort_save" ? files->abort_save(*token) : files->close_open(*token));
}

void backup_command(const CommandServices& services, const std::string& name, const json& args, const Reply& reply) {
  auto files = services.files;
  if (name == "list_backups") {
    return services.run_in_background([files, reply] {
      auto backups = files->list_backups();
      if (!backups) return reply->reject(backups.error());
      json list = json::array();
      for (const auto& backup : backups.value()) {
        list.push_back({{"name", backup.name}, {"size", backup.size}, {"modified_ms", backup.modified_ms}});
      }
      reply->resolve(list);
    });
  }
  auto backup = text_argument(args, "name");
  if (!backup) return reply->reject("invalid: " + name + " needs a text argument \"name\"");
  if (name == "begin_backup") {
    auto token = files->begin_backup(*backup);
    if (!token) return reply->reject(token.error());
    return reply->resolve({{"token", token.value()}});
  }
  if (name == "open_backup") {
    auto opened = files->open_backup(*backup);
    if (!opened) return reply->reject(opened.error());
    return reply->resolve(opened_json(opened.value()));
  }
  answer(reply, files->remove_backup(*backup));
}

// The value of `key` in a query text ("a=1&token=…"), percent-decoded; nothing when absent or malformed.
std::optional<std::string> query_value(const std::string& query, std::string_view key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view pair(query.data() + start, end - start);
    if (pair.size() > key.size() && pair.substr(0, key.size()) == key && pair[key.size()] == '=') {
      std::string value;
      for (std::size_t at = key.size() + 1; at < pair.size(); ++at) {
        if (pair[at] != '%') {
          value += pair[at];
          continue;
        }
        if (at + 2 >= pair.size() || !std::isxdigit(static_cast<unsigned char>(pair[at + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[at + 2]))) {
          return std::nullopt;
        }
        value += static_cast<char>(std::stoi(std::string(pair.substr(at + 1, 2)), nullptr, 16));
        at += 2;
      }
      return value;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

void write_chunk_body(const CommandServices& services, const std::string& query, std::string body,
                      std::function<void(Status)> done) {
  if (!services.files) return done(make_error("failed: this program keeps no files outside its storage"));
  auto token = query_value(query, "token");
  if (!token || token->empty()) return done(make_error("invalid: write-chunk needs a \"token\" in its address"));
  if (body.size() > kMaxChunkBytes) return done(make_error("invalid: more than 8 MiB in one call"));
  auto files = services.files;
  services.run_in_background([files, token = std::move(*token), body = std::move(body), done = std::move(done)] {
    done(files->write_chunk(token, body));
  });
}

bool dispatch_file_command(const CommandServices& services, const std::string& name, const json& args, const Reply& reply) {
  static const std::set<std::string> dialogs = {"choose_save_file", "choose_save_folder", "choose_open_file"};
  static const std::set<std::string> tokens = {"write_chunk", "write_folder_file", "finish_save", "abort_save",
                                               "read_chunk", "close_open"};
  static const std::set<std::string> backups = {"begin_backup", "list_backups", "open_backup", "remove_backup"};
  const bool is_dialog = dialogs.count(name) > 0;
  const bool is_token = tokens.count(name) > 0;
  if (!is_dialog && !is_token && backups.count(name) == 0) return false;
  if (!services.files) {
    reply->reject("failed: this program keeps no files outside its storage");
  } else if (is_dialog) {
    choose(services, name, args, reply);
  } else if (is_token) {
    with_token(services, name, args, reply);
  } else {
    backup_command(services, name, args, reply);
  }
  return true;
}

}  // namespace tarnwick
