#include "platform/io_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/io.h"

namespace quorvel::platform {
namespace {

// A pipe whose ends close with the fixture.
class Pipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    CloseWriteEnd();
    ::close(fds_[0]);
  }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Fills the pipe with `data` (it must fit) and closes the writing end.
  void Feed(const std::string& data) {
    ASSERT_EQ(::write(fds_[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    CloseWriteEnd();
  }
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

using FdReaderTest = Pipe;
using FdWriterTest = Pipe;

TEST_F(FdReaderTest, ReadsLinesUpToEndOfInput) {
  const std::string long_line(5000, 'l');
  Feed("Y\r\n" + long_line + "\nlast");
  auto reader = NewFdReader(ReadEnd());
  EXPECT_EQ(reader->ReadLine(), "Y\r\n");
  EXPECT_EQ(reader->ReadLine(), long_line + "\n");
  EXPECT_EQ(reader->ReadLine(), "last");
  EXPECT_EQ(reader->ReadLine(), "");
}

TEST_F(FdReaderTest, BadDescriptorReadsAsEndOfInput) {
  auto reader = NewFdReader(-1);
  EXPECT_EQ(reader->ReadLine(), "");
}

TEST_F(FdWriterTest, IsATerminalOnlyOverATerminal) {
  EXPECT_FALSE(NewFdWriter(WriteEnd(), "standard error")->IsTerminal());
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_TRUE(NewFdWriter(terminal, "standard error")->IsTerminal());
  ::close(terminal);
  ::close(master);
}

TEST_F(FdWriterTest, WritesBytesUnchanged) {
  const std::string bytes("Ünï\r\n\0\xff", 9);
  auto writer = NewFdWriter(WriteEnd(), "standard output");
  ASSERT_TRUE(writer->Write(bytes).has_value());
  ASSERT_TRUE(writer->Write("").has_value());
  CloseWriteEnd();
  std::string got(64, '\0');
  got.resize(static_cast<std::size_t>(::read(ReadEnd(), got.data(), got.size())));
  EXPECT_EQ(got, bytes);
}

TEST(FdWriter, FailureNamesStreamAndReason) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  auto writer = NewFdWriter(full, "standard output");
  Status status = writer->Write("result");
  ::close(full);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(),
            "could not write to standard output: No space left on device");
}

TEST(ProcessEnvironment, TellsUnsetFromEmpty) {
  const Environment& env = ProcessIo().env;
  ::unsetenv("QUORVEL_IO_TEST");
  EXPECT_EQ(env.Get("QUORVEL_IO_TEST"), std::nullopt);
  ::setenv("QUORVEL_IO_TEST", "", 1);
  EXPECT_EQ(env.Get("QUORVEL_IO_TEST"), "");
  // Read afresh: a change shows at once.
  ::setenv("QUORVEL_IO_TEST", "Ünï cødé", 1);
  EXPECT_EQ(env.Get("QUORVEL_IO_TEST"), "Ünï cødé");
  ::unsetenv("QUORVEL_IO_TEST");
  EXPECT_EQ(env.Get(std::string("QUORVEL_IO_TEST\0X", 17)), std::nullopt);
}

}  // namespace
}  // namespace quorvel::platform
