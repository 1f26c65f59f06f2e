// Building the host configuration from a given environment.
#include "host/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tarnwick-config-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  EnvironmentReader env(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  }

  fs::path root_;
};

TEST_F(ConfigTest, FixedFactsAndWindow) {
  auto config = build_config(env({{"TARNWICK_DATA_DIR", root_.string()}}));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().version, "1.0.2");
  EXPECT_EQ(config.value().product_name, "Tarnwick");
  EXPECT_EQ(config.value().identifier, "app.tarnwick.tarnwick");
  // Web storage is bound to the origin; a different one would orphan every user's notes.
  EXPECT_EQ(config.value().app_origin, "tarnwick://app");
  EXPECT_EQ(config.value().window.label, "main");
  EXPECT_EQ(config.value().window.title, "Tarnwick");
  EXPECT_EQ(config.value().window.width, 1300);
  EXPECT_EQ(config.value().window.height, 750);
  EXPECT_TRUE(config.value().version_url.starts_with("https://"));
  EXPECT_TRUE(config.value().version_url.ends_with("/wp-json/my-varnu-app/v1/version"));
}

TEST_F(ConfigTest, DataDirectoryOverrideAndXdgDefaults) {
  auto overridden = build_config(env({{"TARNWICK_DATA_DIR", (root_ / "portable").string()}, {"HOME", "/nonexistent"}}));
  ASSERT_TRUE(overridden.ok()) << overridden.error();
  EXPECT_EQ(overridden.value().data_dir, root_ / "portable" / "data");
  EXPECT_EQ(overridden.value().cache_dir, root_ / "portable" / "cache");
  EXPECT_TRUE(fs::is_directory(root_ / "portable" / "data"));

  auto xdg = build_config(env({{"XDG_DATA_HOME", (root_ / "share").string()}, {"HOME", (root_ / "home").string()}}));
  ASSERT_TRUE(xdg.ok()) << xdg.error();
  EXPECT_EQ(xdg.value().data_dir, root_ / "share" / "tarnwick");
  EXPECT_EQ(xdg.value().cache_dir, root_ / "home" / ".cache" / "tarnwick");
}

TEST_F(ConfigTest, FailuresNameTheReason) {
  std::ofstream(root_ / "a-file") << "x";
  struct Case {
    std::map<std::string, std::string> environment;
    std::string expected_part;
  };
  const Case cases[] = {
      {{{"TARNWICK_DATA_DIR", (root_ / "a-file").string()}}, "a-file"},
      {{{"TARNWICK_DATA_DIR", root_.string()}, {"TARNWICK_VERSION_URL", "file:///etc/passwd"}}, "not an http"},
      {{}, "HOME"},
  };
  for (const auto& c : cases) {
    auto config = build_config(env(c.environment));
    ASSERT_FALSE(config.ok());
    EXPECT_NE(config.error().find(c.expected_part), std::string::npos) << config.error();
  }
}

TEST_F(ConfigTest, VersionEndpointOverride) {
  auto config = build_config(env({{"TARNWICK_DATA_DIR", root_.string()},
                                  {"TARNWICK_VERSION_URL", "http://127.0.0.1:9/version"}}));
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().version_url, "http://127.0.0.1:9/version");
}

TEST_F(ConfigTest, SyncAddressMustBeHttpsOrLoopback) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://sync.tarnwick.app", true},
      {"https://sync.example.org:8443/base", true},
      {"http://127.0.0.1:8787", true},
      {"http://localhost:8787/", true},
      {"http://[::1]:8787", true},
      {"http://sync.example.org", false},
      {"http://127.0.0.1.example.org", false},
      {"https://user:secret@sync.example.org", false},
      {"https://sync.example.org/?next=x", false},
      {"ftp://127.0.0.1", false},
      {"127.0.0.1:8787", false},
  };
  for (const auto& c : cases) {
    auto config = build_config(env({{"TARNWICK_DATA_DIR", root_.string()}, {"TARNWICK_SYNC_URL", c.url}}));
    EXPECT_EQ(config.ok(), c.accepted) << c.url;
    if (config.ok()) {
      EXPECT_EQ(config.value().sync_service_url, c.url);
    } else {
      EXPECT_NE(config.error().find("sync server address"), std::string::npos) << config.error();
    }
  }
  auto unset = build_config(env({{"TARNWICK_DATA_DIR", root_.string()}}));
  ASSERT_TRUE(unset.ok()) << unset.error();
  EXPECT_EQ(unset.value().sync_service_url, "");
}

}  // namespace
}  // namespace tarnwick
