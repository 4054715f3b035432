// Standard streams and environment on Windows. Each stream is looked at once:
// a console gets Unicode through the wide-character calls, files and pipes
// get UTF-8 bytes unchanged.
#include "platform/io_windows.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/text.h"
#include "platform/streams.h"
#include "platform/win32_error.h"

namespace quorvel::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

class FileWriter final : public Writer {
 public:
  FileWriter(HANDLE handle, std::string stream) : handle_(handle), stream_(std::move(stream)) {}

  Status Write(std::string_view utf8) override {
    while (!utf8.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(utf8.size(), kMaxChunk));
      DWORD written = 0;
      if (!::WriteFile(handle_, utf8.data(), chunk, &written, nullptr)) {
        const DWORD code = ::GetLastError();
        return Fail(SystemError("could not write to " + stream_, "WriteFile", code));
      }
      // A synchronous write that moves nothing would loop for ever.
      if (written == 0) return Fail("could not write to " + stream_ + ": nothing was written");
      utf8.remove_prefix(written);
    }
    return {};
  }

 private:
  static constexpr std::size_t kMaxChunk = 1 << 20;
  HANDLE handle_;
  std::string stream_;
};

class ConsoleWriter final : public Writer {
 public:
  ConsoleWriter(HANDLE handle, std::string stream) : handle_(handle), stream_(std::move(stream)) {}

  bool IsTerminal() const override { return true; }

  Status Write(std::string_view utf8) override {
    std::u16string wide = ToConsoleText(utf8);
    Status status = WriteUnits(wide);
    // What goes to the console may be a password.
    text::Wipe(wide);
    return status;
  }

 private:
  // Older consoles refuse very large writes; a surrogate pair stays whole.
  static constexpr std::size_t kMaxChunk = 8192;

  Status WriteUnits(std::u16string_view units) {
    while (!units.empty()) {
      std::size_t n = std::min(units.size(), kMaxChunk);
      if (n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
      DWORD written = 0;
      if (!::WriteConsoleW(handle_, units.data(), static_cast<DWORD>(n), &written, nullptr)) {
        const DWORD code = ::GetLastError();
        return Fail(SystemError("could not write to " + stream_, "WriteConsoleW", code));
      }
      if (written == 0) return Fail("could not write to " + stream_ + ": nothing was written");
      units.remove_prefix(written);
    }
    return {};
  }

  HANDLE handle_;
  std::string stream_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(HANDLE handle) : handle_(handle) {}

  Result<std::size_t> Read(std::span<char> dst) override {
    DWORD n = 0;
    if (!::ReadFile(handle_, dst.data(), static_cast<DWORD>(dst.size()), &n, nullptr)) {
      // The writing end of a pipe went away: that is its end of input.
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return 0;
      return Fail(SystemError("could not read standard input", "ReadFile", code));
    }
    return n;
  }

 private:
  HANDLE handle_;
};

class SystemConsoleInput final : public ConsoleInput {
 public:
  explicit SystemConsoleInput(HANDLE handle) : handle_(handle) {}

  bool GetMode(DWORD& mode) override { return ::GetConsoleMode(handle_, &mode) != 0; }
  bool SetMode(DWORD mode) override { return ::SetConsoleMode(handle_, mode) != 0; }
  bool Read(std::span<char16_t> units, DWORD& count, DWORD& error) override {
    // An interrupt may end a read that succeeds: only a fresh code tells.
    ::SetLastError(ERROR_SUCCESS);
    const BOOL ok = ::ReadConsoleW(handle_, win32::Wide(units.data()),
                                   static_cast<DWORD>(units.size()), &count, nullptr);
    error = ::GetLastError();
    return ok != 0;
  }

 private:
  HANDLE handle_;
};

class ConsoleSource final : public ByteSource {
 public:
  explicit ConsoleSource(ConsoleInput& console) : console_(console) {}

  Result<std::size_t> Read(std::span<char> dst) override {
    while (pending_.empty()) {
      std::u16string units(kUnits, u'\0');
      DWORD n = 0;
      DWORD error = ERROR_SUCCESS;
      const bool ok = console_.Read(units, n, error);
      if (ok && n > 0) {
        // May be empty when all that came is a high surrogate held back.
        pending_ = joiner_.Feed(std::u16string_view(units.data(), std::min<DWORD>(n, kUnits)));
        continue;
      }
      // Ctrl+C and Ctrl+Break end the read with no characters and
      // ERROR_OPERATION_ABORTED, whether or not the call reports failure; a
      // console read fails otherwise only when the console has gone away.
      // Neither is an answer.
      if (!ok || error == ERROR_OPERATION_ABORTED) {
        joiner_.Finish();
        return Fail(Error::Make<ErrInterrupted>());
      }
      // End of input: a surrogate held back goes out first.
      pending_ = joiner_.Finish();
      if (pending_.empty()) return 0;
    }
    const std::size_t n = std::min(dst.size(), pending_.size());
    std::copy_n(pending_.begin(), n, dst.begin());
    pending_.erase(0, n);
    return n;
  }

 private:
  static constexpr DWORD kUnits = 1024;

  ConsoleInput& console_;
  Utf16Joiner joiner_;
  std::string pending_;  // UTF-8 read from the console, not yet handed out
};

// What a line read needs, whatever mode another program left the console in:
// without line input a read returns each key at once, without echo the user
// types blind, and without processed input Ctrl+C arrives as a character
// instead of interrupting.
constexpr DWORD kLineReadModes = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;

// Turns the line-read modes on for its lifetime and then puts the old mode back.
class LineModes {
 public:
  explicit LineModes(ConsoleInput& console) : console_(console) {
    if (!console_.GetMode(old_)) return;
    changed_ = (old_ | kLineReadModes) != old_ && console_.SetMode(old_ | kLineReadModes);
  }
  ~LineModes() {
    if (changed_) console_.SetMode(old_);
  }
  LineModes(const LineModes&) = delete;
  LineModes& operator=(const LineModes&) = delete;

 private:
  ConsoleInput& console_;
  DWORD old_ = 0;
  bool changed_ = false;
};

// While it lives, Ctrl+C, Ctrl+Break and closing the console end the process
// with kInterruptedStatus, whatever status the system's own handler would
// give (Wine's gives 0). The handler runs on a thread of its own, alongside
// the read that the same key ends: whichever gets there first ends the run,
// with the same status.
class InterruptEndsProcess {
 public:
  InterruptEndsProcess() : installed_(::SetConsoleCtrlHandler(Handler, TRUE) != 0) {}
  ~InterruptEndsProcess() {
    if (installed_) ::SetConsoleCtrlHandler(Handler, FALSE);
  }
  InterruptEndsProcess(const InterruptEndsProcess&) = delete;
  InterruptEndsProcess& operator=(const InterruptEndsProcess&) = delete;

 private:
  static BOOL WINAPI Handler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
      return FALSE;
    }
    ::ExitProcess(static_cast<UINT>(kInterruptedStatus));
  }

  bool installed_;
};

class ConsoleReader final : public Reader {
 public:
  explicit ConsoleReader(std::unique_ptr<ConsoleInput> console)
      : console_(std::move(console)), lines_(std::make_unique<ConsoleSource>(*console_)) {}

  Status ReadLineInPieces(const std::function<void(std::string_view)>& take) override {
    const InterruptEndsProcess interrupt;
    const LineModes modes(*console_);
    return lines_.ReadLineInPieces(take);
  }

 private:
  std::unique_ptr<ConsoleInput> console_;
  LineReader lines_;
};

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override {
    // A name that cannot be converted (it holds a NUL) names no variable.
    Result<std::u16string> wide_name = text::ToUtf16(name);
    if (!wide_name) return std::nullopt;
    std::u16string value(128, u'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD n =
          ::GetEnvironmentVariableW(win32::Wide(wide_name->c_str()), win32::Wide(value.data()),
                                    static_cast<DWORD>(value.size()));
      if (n == 0) {
        // Zero is also the length of a variable that is set but empty.
        if (::GetLastError() == ERROR_SUCCESS) return std::string();
        return std::nullopt;
      }
      if (n < value.size()) return text::ToUtf8(std::u16string_view(value.data(), n));
      // Too small: n is the size needed, with the terminating NUL.
      value.assign(n, u'\0');
    }
  }

  std::vector<std::string> Entries() const override {
    std::vector<std::string> entries;
    const std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> block(
        ::GetEnvironmentStringsW(), &::FreeEnvironmentStringsW);
    if (!block) return entries;
    // "NAME=value" after "NAME=value", each ended by a NUL, the last by two.
    for (const wchar_t* entry = block.get(); *entry != L'\0';) {
      const std::u16string_view units(win32::Utf16(entry));
      entries.push_back(text::ToUtf8(units));
      entry += units.size() + 1;
    }
    return entries;
  }
};

}  // namespace

std::unique_ptr<Writer> NewHandleWriter(HANDLE handle, std::string stream) {
  if (IsConsole(handle)) return std::make_unique<ConsoleWriter>(handle, std::move(stream));
  return std::make_unique<FileWriter>(handle, std::move(stream));
}

std::unique_ptr<Reader> NewHandleReader(HANDLE handle) {
  if (IsConsole(handle)) return NewConsoleReader(NewConsoleInput(handle));
  return std::make_unique<LineReader>(std::make_unique<FileSource>(handle));
}

std::unique_ptr<ConsoleInput> NewConsoleInput(HANDLE handle) {
  return std::make_unique<SystemConsoleInput>(handle);
}

std::unique_ptr<Reader> NewConsoleReader(std::unique_ptr<ConsoleInput> console) {
  return std::make_unique<ConsoleReader>(std::move(console));
}

// Never destroyed, so that code running at exit can still write.
Io& ProcessIo() {
  static Io& io = *new Io{
      *NewHandleWriter(::GetStdHandle(STD_OUTPUT_HANDLE), "standard output").release(),
      *NewHandleWriter(::GetStdHandle(STD_ERROR_HANDLE), "standard error").release(),
      *NewHandleReader(::GetStdHandle(STD_INPUT_HANDLE)).release(), *new ProcessEnvironment()};
  return io;
}

}  // namespace quorvel::platform
