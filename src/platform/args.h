// The command line as the program's code sees it.
#pragma once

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

}  // namespace quorvel::platform
