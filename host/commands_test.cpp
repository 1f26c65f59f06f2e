// Command dispatch: the served names, their argument checks and the rejection of all else.
#include "host/commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

namespace tarnwick {
namespace {

using nlohmann::json;

// Records the one answer a command gets.
class RecordingReply : public CommandReply {
 public:
  // Each call is counted so `send` can require exactly one answer per message.
  void resolve(const json& value) override {
    ++answers;
    resolved = value;
  }
  void reject(const std::string& message) override {
    ++answers;
    rejected = message;
  }
  int answers = 0;
  std::optional<json> resolved;
  std::optional<std::string> rejected;
};

// open_external records the link and reports open_outcome_; the background runner runs jobs
// inline, so answers arrive before dispatch_command returns.
class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    services_.version = "1.0.2";
    // The short timeouts bound how long the failing fetch can take.
    services_.version_url = "http://127.0.0.1:1/wp-json/my-varnu-app/v1/version";  // nothing listens on port 1
    services_.fetch_limits.connect_timeout_ms = 2000;
    services_.fetch_limits.total_timeout_ms = 4000;
    services_.open_external = [this](const std::string& link, std::function<void(Status)> done) {
      opened_.push_back(link);
      done(open_outcome_);
    };
    services_.run_in_background = [](std::function<void()> job) { job(); };
  }

  // Requiring one answer on return only holds because the fixture's background runner and dialogs
  // answer synchronously.
  std::shared_ptr<RecordingReply> send(const std::string& message) {
    auto reply = std::make_shared<RecordingReply>();
    dispatch_command(services_, message, reply);
    EXPECT_EQ(reply->answers, 1) << message;
    return reply;
  }

  CommandServices services_;
  std::vector<std::string> opened_;
  Status open_outcome_ = ok_status();
};

TEST_F(CommandsTest, AppVersionAnswersTheVersion) {
  auto reply = send(R"({"command":"app_version","args":{}})");
  ASSERT_TRUE(reply->resolved);
  EXPECT_EQ(*reply->resolved, "1.0.2");
  // A message without "args" is served as if it had an empty object.
  EXPECT_TRUE(send(R"({"command":"app_version"})")->resolved);
}

TEST_F(CommandsTest, UnknownNamesAndMalformedMessagesAreRejected) {
  // Names match exactly and case-sensitively; a non-text or missing command, a non-object message,
  // non-JSON and empty input are all rejected with a non-empty text, and nothing reaches
  // open_external.
  for (const char* message : {R"({"command":"get_wp_versionX"})", R"({"command":"App_Version"})",
                              R"({"command":"plugin:shell|execute","args":{"program":"sh"}})", R"({"command":""})",
                              R"({"command":42})", R"({"args":{}})", R"(["app_version"])", "not json", ""}) {
    auto reply = send(message);
    EXPECT_TRUE(reply->rejected) << message;
    EXPECT_FALSE(reply->rejected.value_or("").empty());
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(CommandsTest, OpenLinkHandsOnlyAllowedLinksToTheSystem) {
  struct Case {
    json args;
    bool opened;
  };
  // A bare "mailto:" and a file link fail the link rule; a null "with" is allowed but a named
  // program is refused even for an allowed link; a non-text path, a missing path and array
  // arguments are refused.
  const Case cases[] = {
      {{{"path", "https://tarnwick.app/get-app"}}, true},
      {{{"path", "mailto:help@tarnwick.app"}, {"with", nullptr}}, true},
      {{{"path", "mailto:"}}, false},
      {{{"path", "file:///etc/passwd"}}, false},
      {{{"path", "https://example.com"}, {"with", "/bin/sh"}}, false},
      {{{"path", 5}}, false},
      {json::object(), false},
      {json::array(), false},
  };
  for (const auto& c : cases) {
    opened_.clear();
    auto reply = send(json{{"command", "open_link"}, {"args", c.args}}.dump());
    EXPECT_EQ(!opened_.empty(), c.opened) << c.args;
    // With open_outcome_ at success, a link resolves exactly when it was handed over.
    EXPECT_EQ(reply->resolved.has_value(), c.opened) << c.args;
    if (c.opened) {
      EXPECT_EQ(*reply->resolved, nullptr);
    }
  }
}

TEST_F(CommandsTest, OpenLinkReportsAFailedHandOver) {
  open_outcome_ = make_error("no application is registered for https");
  auto reply = send(R"({"command":"open_link","args":{"path":"https://example.com"}})");
  ASSERT_TRUE(reply->rejected);
  // The hand-over's error text is passed through unchanged.
  EXPECT_EQ(*reply->rejected, "no application is registered for https");
}

TEST_F(CommandsTest, HostInfoNamesTheDataDirectoryAndTheSyncAddress) {
  services_.data_directory = "/home/ann/.local/share/tarnwick";
  auto reply = send(R"({"command":"host_info"})");
  ASSERT_TRUE(reply->resolved);
  // An empty sync address answers JSON null, not an empty string.
  EXPECT_EQ(*reply->resolved, (json{{"data_directory", "/home/ann/.local/share/tarnwick"}, {"sync_service_url", nullptr}}));

  services_.sync_service_url = "http://127.0.0.1:8787";
  reply = send(R"({"command":"host_info","args":{}})");
  ASSERT_TRUE(reply->resolved);
  EXPECT_EQ((*reply->resolved)["sync_service_url"], "http://127.0.0.1:8787");
}

TEST_F(CommandsTest, QuitAppAnswersThenClosesTheWindow) {
  int closes = 0;
  services_.close_window = [&closes] { ++closes; };
  auto reply = send(R"({"command":"quit_app"})");
  ASSERT_TRUE(reply->resolved);
  EXPECT_EQ(*reply->resolved, nullptr);
  EXPECT_EQ(closes, 1);
}

TEST_F(CommandsTest, VersionFetchRunsInTheBackgroundAndRejectsWithTheTransferError) {
  int jobs = 0;
  services_.run_in_background = [&jobs](std::function<void()> job) {
    ++jobs;
    job();
  };
  auto reply = send(R"({"command":"get_wp_version"})");
  EXPECT_EQ(jobs, 1);
  ASSERT_TRUE(reply->rejected);
  EXPECT_FALSE(reply->rejected->empty());
  // The unreachable address gives the transfer's own error, not the text for a reply without a
  // version.
  EXPECT_NE(*reply->rejected, "Version not found");
}

// The file commands through dispatch: a scripted dialog answer, the token round trip and the
// error codes the page reads from a rejection's prefix.
TEST_F(CommandsTest, FileCommandsSaveThroughADialogTokenAndRejectWithCodes) {
  // mkdtemp fills in the Xs in place and creates the folder.
  char pattern[] = "/tmp/tarnwick-commands-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // With no FileTransfers set, even list_backups is refused with the "failed: " code;
  // rfind(prefix, 0) == 0 tests for a prefix.
  EXPECT_EQ(send(R"({"command":"list_backups"})")->rejected.value_or("").rfind("failed: ", 0), 0u);

  services_.files = std::make_shared<FileTransfers>(folder / "backups");
  std::optional<std::filesystem::path> dialog_answer = folder / "Plants.html";
  std::vector<FileDialogRequest> dialogs;
  // The scripted dialog records each request and answers at once with dialog_answer.
  services_.choose_file = [&](const FileDialogRequest& request, auto done) {
    dialogs.push_back(request);
    done(dialog_answer);
  };
  auto chosen = send(R"({"command":"choose_save_file","args":{"suggested_name":"Plants.html","kind":"html","title":"Speichern"}})");
  ASSERT_TRUE(chosen->resolved) << chosen->rejected.value_or("");
  EXPECT_EQ((*chosen->resolved)["name"], "Plants.html");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "html");
  EXPECT_EQ(dialogs[0].title, "Speichern");
  const std::string token = (*chosen->resolved)["token"];
  // One chunk, then finish_save; the saved file must hold exactly "<p>hi</p>".
  EXPECT_TRUE(send(json{{"command", "write_chunk"}, {"args", {{"token", token}, {"data_base64", "PHA+aGk8L3A+"}}}}.dump())->resolved);
  auto finished = send(json{{"command", "finish_save"}, {"args", {{"token", token}}}}.dump());
  ASSERT_TRUE(finished->resolved);
  EXPECT_EQ((*finished->resolved)["path"], (folder / "Plants.html").string());
  std::ifstream saved(folder / "Plants.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "<p>hi</p>");

  // A name typed without the extension gets it, unless a file of the longer name exists.
  for (const auto& [typed, saved] : {std::pair{"Roses", "Roses.html"}, std::pair{"Plants", "Plants"}, std::pair{"Old.HTM", "Old.HTM"}}) {
    dialog_answer = folder / typed;
    auto answer = send(R"({"command":"choose_save_file","args":{"suggested_name":"x.html","kind":"html"}})");
    ASSERT_TRUE(answer->resolved) << typed;
    EXPECT_EQ((*answer->resolved)["name"], saved);
    // Aborting removes each save's temporary, so no stray files remain.
    send(json{{"command", "abort_save"}, {"args", {{"token", (*answer->resolved)["token"]}}}}.dump());
  }

  // No path answers as a cancelled dialog, which resolves with null.
  dialog_answer.reset();
  auto cancelled = send(R"({"command":"choose_open_file","args":{"kind":"archive"}})");
  ASSERT_TRUE(cancelled->resolved);
  EXPECT_EQ(*cancelled->resolved, nullptr);

  // Bad arguments reject with "invalid: " before any dialog or file is touched; unknown tokens and
  // a missing backup reject with "not_found: ".
  const std::pair<std::string, std::string> rejected[] = {
      {R"({"command":"choose_save_file","args":{"suggested_name":"a.html","kind":"exe"}})", "invalid: "},
      {R"({"command":"choose_save_folder","args":{"suggested_name":"../up"}})", "invalid: "},
      {R"({"command":"choose_open_file","args":{"kind":"html","title":"two\nlines"}})", "invalid: "},
      {R"({"command":"write_chunk","args":{"token":"nope","data_base64":"AAAA"}})", "not_found: "},
      {R"({"command":"write_chunk","args":{"token":"nope","data_base64":"A A="}})", "invalid: "},
      {R"({"command":"read_chunk","args":{"token":"nope","offset":-1,"length":4}})", "invalid: "},
      {R"({"command":"read_chunk","args":{"token":"nope","offset":0,"length":8388609}})", "invalid: "},
      {R"({"command":"open_backup","args":{"name":"../../x.tarnwick"}})", "invalid: "},
      {R"({"command":"remove_backup","args":{"name":"gone.tarnwick"}})", "not_found: "},
  };
  for (const auto& [message, prefix] : rejected) {
    EXPECT_EQ(send(message)->rejected.value_or("").rfind(prefix, 0), 0u) << message;
  }
  // One dialog for Plants.html, three in the loop and one cancelled make five; the three refused
  // dialog commands add none.
  EXPECT_EQ(dialogs.size(), 5u);  // refused arguments never show a dialog
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnwick
