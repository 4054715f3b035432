#include "platform/io_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/append_file.h"
#include "platform/io.h"
#include "platform/win32.h"
#include "platform/win32_error.h"

namespace quorvel::platform {
namespace {

using win32::UniqueHandle;

// A fresh temporary file, removed with the fixture.
class TempFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, dir), 0u);
    ASSERT_NE(::GetTempFileNameW(dir, L"qio", 0, name), 0u);
    path_ = name;
  }
  void TearDown() override { ::DeleteFileW(path_.c_str()); }

  UniqueHandle Open(DWORD access, DWORD disposition) {
    return win32::Own(::CreateFileW(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  std::string Contents() {
    UniqueHandle h = Open(GENERIC_READ, OPEN_EXISTING);
    std::string data(1 << 16, '\0');
    DWORD n = 0;
    EXPECT_TRUE(::ReadFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
    data.resize(n);
    return data;
  }
  void SetContents(const std::string& data) {
    UniqueHandle h = Open(GENERIC_WRITE, CREATE_ALWAYS);
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  }

 private:
  std::wstring path_;
};

struct Pipe {
  Pipe() { EXPECT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 1 << 16)); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    win32::HandleCloser()(read_end);
    win32::HandleCloser()(write_end);
  }
  void Close(HANDLE& end) {
    win32::HandleCloser()(end);
    end = nullptr;
  }
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
};

using HandleWriterTest = TempFile;
using HandleReaderTest = TempFile;

TEST_F(HandleWriterTest, FileGetsUtf8BytesUnchanged) {
  // Invalid UTF-8, NUL, CRLF and a lone surrogate's bytes all pass as they are.
  const std::string first = "Ünïcødé \xF0\x9F\x98\x80\r\n";
  const std::string second("\0\xff\xed\xa0\xbd\n", 6);
  {
    UniqueHandle h = Open(GENERIC_WRITE, CREATE_ALWAYS);
    auto writer = NewHandleWriter(h.get(), "standard output");
    ASSERT_TRUE(writer->Write(first).has_value());
    ASSERT_TRUE(writer->Write("").has_value());
    ASSERT_TRUE(writer->Write(second).has_value());
  }
  EXPECT_EQ(Contents(), first + second);
}

TEST_F(HandleReaderTest, FileReadsByLines) {
  const std::string long_line(5000, 'l');
  SetContents("YES\r\n" + long_line + "\nÜnï");
  UniqueHandle h = Open(GENERIC_READ, OPEN_EXISTING);
  auto reader = NewHandleReader(h.get());
  EXPECT_EQ(reader->ReadLine(), "YES\r\n");
  EXPECT_EQ(reader->ReadLine(), long_line + "\n");
  EXPECT_EQ(reader->ReadLine(), "Ünï");
  EXPECT_EQ(reader->ReadLine(), "");
}

TEST(HandleReader, PipeWhoseWriterLeftEndsInput) {
  Pipe pipe;
  const std::string data = "y\nrest";
  DWORD n = 0;
  ASSERT_TRUE(
      ::WriteFile(pipe.write_end, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  pipe.Close(pipe.write_end);
  auto reader = NewHandleReader(pipe.read_end);
  EXPECT_EQ(reader->ReadLine(), "y\n");
  EXPECT_EQ(reader->ReadLine(), "rest");
  EXPECT_EQ(reader->ReadLine(), "");
}

TEST(HandleWriter, PipeWithoutReaderFailsWithSystemText) {
  Pipe pipe;
  pipe.Close(pipe.read_end);
  auto writer = NewHandleWriter(pipe.write_end, "standard output");
  Status status = writer->Write("secret\n");
  ASSERT_FALSE(status.has_value());
  const DWORD code = ::GetLastError();
  EXPECT_TRUE(code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE) << code;
  EXPECT_EQ(status.error().message(),
            "could not write to standard output: " + Win32ErrorText(code));
  // The system's failure stays beneath the sentence, with the call that had it.
  const auto* cause = status.error().Find<ErrWin32>();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->Operation, "WriteFile");
  EXPECT_EQ(cause->Code, code);
}

TEST(HandleWriter, InvalidHandleFails) {
  auto writer = NewHandleWriter(nullptr, "standard error");
  Status status = writer->Write("x");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(),
            "could not write to standard error: " + Win32ErrorText(ERROR_INVALID_HANDLE));
}

// A console that answers reads from a script and keeps its input mode.
class FakeConsole final : public ConsoleInput {
 public:
  // One ReadConsoleW: whether it succeeds, what it delivers, the last error.
  struct Step {
    bool ok;
    std::u16string units;
    DWORD error = ERROR_SUCCESS;
  };

  FakeConsole(DWORD mode, std::vector<Step> steps, std::vector<DWORD>& modes_seen)
      : mode_(mode), steps_(std::move(steps)), modes_seen_(modes_seen) {}

  bool GetMode(DWORD& mode) override {
    mode = mode_;
    return true;
  }
  bool SetMode(DWORD mode) override {
    mode_ = mode;
    return true;
  }
  bool Read(std::span<char16_t> units, DWORD& count, DWORD& error) override {
    modes_seen_.push_back(mode_);
    // After the script: end of input.
    const Step step = next_ < steps_.size() ? steps_[next_++] : Step{true, u""};
    std::copy(step.units.begin(), step.units.end(), units.begin());
    count = static_cast<DWORD>(step.units.size());
    error = step.error;
    return step.ok;
  }
  DWORD mode() const { return mode_; }

 private:
  DWORD mode_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<DWORD>& modes_seen_;
};

constexpr DWORD kLineModes = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;

TEST(ConsoleReader, ReadsInLineModeAndPutsTheOldModeBack) {
  // Modes another program may have left: raw input, no echo, or all as wanted.
  for (const DWORD before : {DWORD{0}, DWORD{ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT},
                             DWORD{ENABLE_LINE_INPUT}, kLineModes | ENABLE_MOUSE_INPUT}) {
    SCOPED_TRACE(before);
    std::vector<DWORD> seen;
    auto console = std::make_unique<FakeConsole>(
        before, std::vector<FakeConsole::Step>{{true, u"y\r\n"}, {true, u"Ünï"}}, seen);
    FakeConsole& fake = *console;
    auto reader = NewConsoleReader(std::move(console));
    EXPECT_EQ(reader->ReadLine(), "y\r\n");
    EXPECT_EQ(fake.mode(), before);
    EXPECT_EQ(reader->ReadLine(), "Ünï");
    EXPECT_EQ(fake.mode(), before);
    for (const DWORD mode : seen) EXPECT_EQ(mode, before | kLineModes);
  }
}

TEST(ConsoleReader, InterruptsAndAConsoleThatWentAwayAreNoAnswer) {
  const FakeConsole::Step cases[] = {
      // Ctrl+C or Ctrl+Break: no characters and ERROR_OPERATION_ABORTED,
      // with the call reporting success or failure.
      {true, u"", ERROR_OPERATION_ABORTED},
      {false, u"", ERROR_OPERATION_ABORTED},
      // The console closed.
      {false, u"", ERROR_INVALID_HANDLE},
      {false, u"", ERROR_BROKEN_PIPE},
  };
  for (const FakeConsole::Step& step : cases) {
    SCOPED_TRACE(::testing::Message() << step.ok << " " << step.error);
    std::vector<DWORD> seen;
    auto console = std::make_unique<FakeConsole>(
        DWORD{0}, std::vector<FakeConsole::Step>{{true, u"y"}, step}, seen);
    FakeConsole& fake = *console;
    auto reader = NewConsoleReader(std::move(console));
    const Result<std::string> line = reader->ReadLine();
    ASSERT_FALSE(line.has_value());
    EXPECT_TRUE(line.error().Is<ErrInterrupted>());
    EXPECT_EQ(fake.mode(), DWORD{0});
  }
}

TEST(ConsoleReader, NothingReadWithoutAnInterruptIsEndOfInput) {
  std::vector<DWORD> seen;
  auto reader = NewConsoleReader(std::make_unique<FakeConsole>(
      DWORD{0}, std::vector<FakeConsole::Step>{{true, u"no"}, {true, u""}}, seen));
  EXPECT_EQ(reader->ReadLine(), "no");
  EXPECT_EQ(reader->ReadLine(), "");
}

TEST(Win32ErrorText, TextWithoutLineBreakOrNumberWhenUnknown) {
  // The wording differs between Windows versions (and Wine): look at its shape.
  const std::string known = Win32ErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(known.empty());
  EXPECT_NE(known.back(), '\n');
  EXPECT_NE(known.back(), '\r');
  EXPECT_NE(known, "winapi error #2");
  EXPECT_EQ(Win32ErrorText(0x2000FFFF), "winapi error #536936447");
}

TEST(ProcessEnvironment, UnicodeAndTellsUnsetFromEmpty) {
  const Environment& env = ProcessIo().env;
  const std::u16string name = u"QUORVEL_TËST";
  auto set = [&](const char16_t* value) {
    ::SetEnvironmentVariableW(win32::Wide(name.c_str()), win32::Wide(value));
  };
  set(nullptr);
  EXPECT_EQ(env.Get("QUORVEL_TËST"), std::nullopt);
  set(u"");
  EXPECT_EQ(env.Get("QUORVEL_TËST"), "");
  const std::u16string long_value = u"Ünï " + std::u16string(1000, u'v') + u"\xD83D\xDE00";
  set(long_value.c_str());
  EXPECT_EQ(env.Get("QUORVEL_TËST"), text::ToUtf8(long_value));
  set(nullptr);
  EXPECT_EQ(env.Get("QUORVEL_TËST"), std::nullopt);
  EXPECT_EQ(env.Get(std::string("PATH\0", 5)), std::nullopt);
}

// A file that cannot be opened for appending keeps the system's failure.
TEST(AppendToFile, KeepsTheSystemsFailure) {
  const Status appended = AppendToFile(R"(C:\quorvel-no-such-dir\log.txt)", "x");
  ASSERT_FALSE(appended.has_value());
  const auto* cause = appended.error().Find<ErrWin32>();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->Operation, "CreateFileW");
  EXPECT_EQ(cause->Code, static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(appended.error().message(), R"(cannot open C:\quorvel-no-such-dir\log.txt: )" +
                                            Win32ErrorText(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace quorvel::platform
