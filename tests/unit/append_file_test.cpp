#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class AppendToFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorvel-append-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(AppendToFileTest, AppendsToWhatIsThereCreatingTheFileFirst) {
  const std::string path = (dir_ / "log.txt").string();
  ASSERT_TRUE(AppendToFile(path, "first\n").has_value());
  ASSERT_TRUE(AppendToFile(path, "second\n").has_value());
  std::ostringstream got;
  got << std::ifstream(dir_ / "log.txt", std::ios::binary).rdbuf();
  EXPECT_EQ(got.str(), "first\nsecond\n");
}

// The system's reason is kept, as it is for every other failure.
TEST_F(AppendToFileTest, AFileThatCannotBeOpenedSaysWhy) {
  const std::string path = (dir_ / "missing" / "log.txt").string();
  const Status appended = AppendToFile(path, "x");
  ASSERT_FALSE(appended.has_value());
  const std::string& message = appended.error().message();
  EXPECT_TRUE(message.starts_with("cannot open " + path + ": ")) << message;
  EXPECT_GT(message.size(), ("cannot open " + path + ": ").size()) << message;
}

}  // namespace
}  // namespace quorvel::platform
