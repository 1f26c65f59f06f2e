// The end-to-end harness: the real host (same configuration thread, asset table, commands and
// window) with two hooks for tests, never shipped. TARNWICK_TEST_SCRIPT names a script file that
// is added to every page; that script may send two extra commands:
//   test_report {…}  prints "TEST_REPORT <json>" as one line on standard output;
//   test_quit        closes the window, which ends the process as a user closing it would.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/app.h"

int main() {
  auto config = tarnwick::build_config_on_config_thread();
  if (!config) {
    std::fprintf(stderr, "tarnwick: building the generated configuration failed: %s\n", config.error().c_str());
    return EXIT_FAILURE;
  }
  tarnwick::platform::AppSpec spec = tarnwick::make_app_spec(config.value());

  if (const char* path = std::getenv("TARNWICK_TEST_SCRIPT"); path != nullptr) {
    std::ifstream file(path);
    if (!file) {
      std::fprintf(stderr, "cannot read the test script %s\n", path);
      return EXIT_FAILURE;
    }
    std::stringstream source;
    source << file.rdbuf();
    spec.document_start_scripts.push_back(source.str());
  }

  auto serve_command = spec.on_message;
  spec.on_message = [serve_command](const std::string& message, std::shared_ptr<tarnwick::CommandReply> reply) {
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    const std::string name = parsed.is_object() ? parsed.value("command", "") : "";
    if (name == "test_report") {
      std::printf("TEST_REPORT %s\n", parsed.value("args", nlohmann::json::object()).dump().c_str());
      std::fflush(stdout);
      reply->resolve(nullptr);
    } else if (name == "test_quit") {
      reply->resolve(nullptr);
      tarnwick::platform::post_to_main_thread([] { tarnwick::platform::quit_application(); });
    } else {
      serve_command(message, reply);
    }
  };

  if (auto status = tarnwick::platform::run_application(spec); !status) {
    tarnwick::fatal_stop("error while running varnu application: " + status.error());
  }
  return EXIT_SUCCESS;
}
