#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/secretservice.h"
#include "platform/program.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A scratch directory with a few files, removed afterwards.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorvel-program-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "other");
    fs::create_directories(dir_ / "bin" / "subdir");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteScript(const fs::path& path, const std::string& body, bool executable = true) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
  }

  fs::path dir_;
};

TEST_F(ProgramTest, FindOnPathSearchesAbsoluteEntriesInOrder) {
  WriteScript(dir_ / "bin" / "tool", "");
  WriteScript(dir_ / "other" / "tool", "");
  WriteScript(dir_ / "bin" / "plain", "", /*executable=*/false);
  const std::string bin = (dir_ / "bin").string();
  const std::string other = (dir_ / "other").string();
  // The working directory holds a "tool" too, reachable only through relative entries.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_ / "bin");

  struct Case {
    std::string name, path;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"tool", bin, bin + "/tool"},
      {"tool", bin + "/", bin + "/tool"},
      {"tool", other + ":" + bin, other + "/tool"},
      {"tool", "/nonexistent::" + bin, bin + "/tool"},
      {"tool", "", std::nullopt},
      {"tool", ".", std::nullopt},
      {"tool", ":", std::nullopt},
      {"tool", "../bin", std::nullopt},
      {"plain", bin, std::nullopt},               // not executable
      {"subdir", bin, std::nullopt},              // not a file
      {"bin/tool", dir_.string(), std::nullopt},  // names with a slash are not searched
      {"", bin, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.path);
    const Result<std::string> got = platform::FindOnPath(c.name, c.path);
    EXPECT_EQ(got ? std::optional(*got) : std::nullopt, c.found);
  }
  fs::current_path(cwd);
}

// A run's environment: PATH, if given, and one variable that the process's
// own environment does not have.
class PathEnvironment : public platform::Environment {
 public:
  explicit PathEnvironment(std::optional<std::string> path) : path_(std::move(path)) {}
  std::optional<std::string> Get(const std::string& name) const override {
    if (name == kGreeting) return "hello";
    return name == "PATH" ? path_ : std::nullopt;
  }
  std::vector<std::string> Entries() const override {
    std::vector<std::string> entries{std::string(kGreeting) + "=hello"};
    if (path_) entries.push_back("PATH=" + *path_);
    return entries;
  }

  static constexpr std::string_view kGreeting = "QUORVEL_TEST_GREETING";

 private:
  std::optional<std::string> path_;
};

// A program that cannot be started is reported as on Windows, with the
// system's reason.
TEST_F(ProgramTest, StartDetachedSaysWhyAProgramDidNotStart) {
  WriteScript(dir_ / "bin" / "plain", "", /*executable=*/false);
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {
      {(dir_ / "bin" / "missing").string(), "No such file or directory"},
      {(dir_ / "bin" / "plain").string(), "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Status started = platform::StartDetached(c.path, {}, PathEnvironment("/usr/bin:/bin"));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message(), "exec: \"" + c.path + "\": " + c.reason);
  }
}

// The Secret Service's own program start, which Edit uses for the
// provider's window.
TEST_F(ProgramTest, StartProgramFindsItOnPathAndReturnsAtOnce) {
  // The stand-in records how it was started; Edit does not wait for it.
  const fs::path marker = dir_ / "started";
  WriteScript(dir_ / "bin" / "seahorse",
              "echo \"$0 $# $(cat) $QUORVEL_TEST_GREETING ${HOME-unset}\" >'" + marker.string() +
                  ".tmp'; mv '" + marker.string() + ".tmp' '" + marker.string() + "'");
  ASSERT_NE(std::getenv("HOME"), nullptr);
  PathEnvironment env((dir_ / "other").string() + ":" + (dir_ / "bin").string() + ":/usr/bin:/bin");
  auto started = backend::NewDbusSecretServiceApi(env)->StartProgram("seahorse");
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_TRUE(*started);
  for (int i = 0; i < 1000 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  // Found in the second PATH entry, no arguments, nothing on standard input,
  // and the run's environment, not the process's (which has HOME).
  EXPECT_EQ(line, (dir_ / "bin" / "seahorse").string() + " 0  hello unset");
}

TEST_F(ProgramTest, StartProgramNotOnPathIsNotStarted) {
  WriteScript(dir_ / "bin" / "seahorse", "");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  const std::optional<std::string> paths[] = {std::nullopt, "", (dir_ / "other").string(), "bin"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.value_or("(unset)"));
    PathEnvironment env(path);
    auto started = backend::NewDbusSecretServiceApi(env)->StartProgram("seahorse");
    ASSERT_TRUE(started.has_value()) << started.error().message();
    EXPECT_FALSE(*started);
  }
  fs::current_path(cwd);
}

}  // namespace
}  // namespace quorvel
