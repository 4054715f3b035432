// The process's standard streams and environment, behind small interfaces so
// that everything above them runs and is tested on any host. Test doubles for
// them are in tests/fakes/fake_io.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quorvel::platform {

// A text sink taking UTF-8. The real one shows text on a console through the
// wide-character call and sends the bytes unchanged to files and pipes.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `utf8`, or fails with an error naming the stream and the
  // system's reason (a closed pipe, a full disk). Pass whole characters: on a
  // console, one split between two calls shows as replacement characters.
  [[nodiscard]] virtual Status Write(std::string_view utf8) = 0;
  // Whether the text shows on a terminal (a console on Windows), where a
  // person may read it, rather than going to a file or a pipe.
  virtual bool IsTerminal() const { return false; }
};

// Why a failed write to standard error is let go (see IgnoreError): that is
// where its failure would be reported, so nothing is left to report it on.
inline constexpr std::string_view kNowhereToReport =
    "standard error is where the failure would be reported";

// PER PLATFORM, this header's one declaration that differs by system: the
// status of a run that the user interrupted while it waited for input
// (Ctrl+C, Ctrl+Break, the console window closing). On Windows it is the
// status the system itself gives a program that Ctrl+C ends,
// STATUS_CONTROL_C_EXIT, so that the run ends the same way whether the
// system's handler or the program gets there first; elsewhere it is what a
// shell reports for a program that SIGINT ended.
#ifdef _WIN32
inline constexpr int kInterruptedStatus = static_cast<int>(0xC000013AU);
#else
inline constexpr int kInterruptedStatus = 130;
#endif

// The error of a read that the user interrupted.
class ErrInterrupted : public ErrorNode {
 public:
  ErrInterrupted() : ErrorNode("interrupted") {}
};

// A text source giving UTF-8.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to and including the first line feed, or to end of input, and
  // hands its bytes to `take` in pieces as they arrive, so that a line of any
  // length can be read without being kept. A read error ends the line where
  // it stands; at end of input there may be no piece at all. Bytes are kept
  // as they come: a carriage return before the line feed stays. Fails only
  // with ErrInterrupted, when the user interrupted the read; the pieces
  // handed over before are then no line.
  [[nodiscard]] virtual Status ReadLineInPieces(
      const std::function<void(std::string_view)>& take) = 0;
  // The same line whole; empty at end of input.
  [[nodiscard]] Result<std::string> ReadLine();
};

// Environment variables, read afresh on every call.
class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value ("" when set but empty), or nothing when not set.
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
  // Every variable as "NAME=value", in the system's order: the environment
  // of a program started for the run (see StartOnPath).
  virtual std::vector<std::string> Entries() const = 0;
};

// What a run of the program talks to.
struct Io {
  Writer& out;
  Writer& err;
  Reader& in;
  const Environment& env;
};

// The real streams and environment of this process, made on first use.
Io& ProcessIo();

}  // namespace quorvel::platform
