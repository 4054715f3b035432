// Quoting of user-supplied text inside messages.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::text {

// A double-quoted form of `s`: '"', '\\' and every non-printable character are
// backslash escapes (\a \b \f \n \r \t \v; \xNN for a byte of invalid UTF-8
// and for the other ASCII controls and DEL; \uNNNN or \UNNNNNNNN for other
// non-printable code points); printable
// Unicode (letters, marks, numbers, punctuation, symbols, ASCII space) stays.
std::string Quote(std::string_view s);

// A code point in single quotes, with the escapes of Quote (a single quote
// escaped instead of the double one).
std::string QuoteRune(char32_t cp);

// A byte that is not part of valid UTF-8, in single quotes as Quote escapes
// it: '\xNN'.
std::string QuoteByte(unsigned char byte);

// Whether Unicode counts the code point as printable in the sense above.
bool IsPrintable(char32_t cp);

}  // namespace quorvel::text
