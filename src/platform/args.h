// The command line as the program's code sees it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// The words of a Windows command line, the program name first, split by the
// rules that Microsoft documents for its current C runtime's start-up code.
// Splitting it ourselves gives the same words whatever runtime the program
// meets (msvcrt.dll versions and Wine differ on "" inside quotes):
// - The program name ends at the first space or tab outside double quotes;
//   its quotes are dropped and backslashes are plain characters.
// - Other words are separated by spaces and tabs. A double-quoted part, which
//   may stand inside a word, keeps its white space; inside it, "" is one
//   literal double quote and the quoted part goes on. A line that ends inside
//   quotes ends the last word.
// - Backslashes are literal unless they come right before a double quote:
//   2n of them then give n backslashes and the quote delimits; 2n+1 give n
//   backslashes and a literal quote.
// Code units are copied as they are: surrogates, paired or not, pass through.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// The words after the program name, as UTF-8; an unpaired surrogate becomes
// its own three-byte sequence, as everywhere in the program.
std::vector<std::string> ArgumentsFromCommandLine(std::u16string_view line);

// Where a word of a command line stands in it: the units [begin, end), its
// quotes and backslashes included.
struct WordSpan {
  std::size_t begin;
  std::size_t end;
  friend bool operator==(const WordSpan&, const WordSpan&) = default;
};

// The places of the words that SplitCommandLine gives, the program name
// first. Replacing a word's span with characters other than blanks, quotes
// and backslashes leaves the other words as they were.
std::vector<WordSpan> CommandLineWordSpans(std::u16string_view line);
// The same for a line of bytes, as the system's ANSI copy of the line holds.
std::vector<WordSpan> CommandLineWordSpans(std::string_view line);

// The character that stands for each unit or byte of a hidden argument.
inline constexpr char kHiddenArgumentFill = '*';

// The C runtime's words of the command line, as the entry point gets them.
#ifdef _WIN32
using NativeArgChar = wchar_t;
#else
using NativeArgChar = char;
#endif

// Hides argument `index` (0 = the first after the program name) from other
// processes that read this one's command line, covering it with the fill
// character and keeping its length, so that nothing else moves. On Windows:
// the line that the process environment block holds (which Task Manager and
// WMI read) and GetCommandLineW returns, and the other copies of the line
// (the ANSI one, the C runtime's); the C runtime's words, `argv`, which the
// program does not use, are wiped. On Linux: the argv string, which
// /proc/PID/cmdline and ps show. Only a running process is covered: a record
// made when it started keeps the line.
void HideArgument(std::size_t index, int argc, NativeArgChar** argv);

}  // namespace quorvel::platform
