// The command line as the program's code sees it.
#pragma once

#include <cstddef>
#include <span>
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

// Covers what a console window's title shows of the command line `line`
// (program name first) whose word `word` is being hidden: every place where
// the title holds that word as the line spells it, quotes included, one fill
// character for each unit; failing that, when the title holds the program
// name as the line spells it, everything after the name (the shell may have
// written the command there in a spelling of its own, with its escapes). A
// title that holds neither is left alone. Whether the title changed.
bool HideInTitle(std::u16string& title, std::u16string_view line, std::size_t word);

// Covers everything after the program name in a copy of the command line in
// the system's ANSI code page, keeping the blank that ends the name. The
// name's end is found in the copy itself, by the rule of SplitCommandLine;
// the rest is not split, since a conversion to the code page may have
// changed its structure (a fullwidth quote that becomes '"', a double-byte
// character whose second byte is a backslash). A copy where no blank ends the
// name is covered whole when `arguments` says that the line has words after
// it.
void HideArgumentsInAnsiLine(std::span<char> line, bool arguments);

// PER PLATFORM, this header's one declaration that differs by system: the
// C runtime's words of the command line, as the entry point gets them.
#ifdef _WIN32
using NativeArgChar = wchar_t;
#else
using NativeArgChar = char;
#endif

// Hides argument `index` (0 = the first after the program name) from other
// processes that read this one's command line, covering it with the fill
// character and keeping its length, so that nothing else moves. On Windows:
// the line that the process environment block holds (which Task Manager and
// WMI read) and GetCommandLineW returns, the C runtime's copy of it, and the
// console window's title (see HideInTitle), where the shell may show the
// command; the ANSI copies of the line, which nothing reads after start-up,
// are covered after the program name (see HideArgumentsInAnsiLine); the C
// runtime's words (`argv`, `__wargv`, `__argv`), which the program does not
// use, are wiped. On Linux: the argv string, which /proc/PID/cmdline and ps
// show. Only a running process is covered: a record made when it started
// keeps the line.
void HideArgument(std::size_t index, int argc, NativeArgChar** argv);

}  // namespace quorvel::platform
