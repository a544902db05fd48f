// Quoted string and rune literals as Go's strconv writes them, for the %q and
// %#v verbs of the formatter.
#pragma once

#include <string>
#include <string_view>

namespace vmwp::runtime {

// strconv.IsPrint without the full Unicode tables: every non-ASCII rune
// counts as printable except the control, format, separator, private-use and
// non-character ranges that turn up in practice.
bool IsPrint(char32_t r);

// strconv.Quote, or strconv.QuoteToASCII when ascii_only: a double-quoted
// literal with Go escapes; bytes that are not valid UTF-8 print as \xNN.
std::string Quote(std::string_view s, bool ascii_only);

// strconv.QuoteRune / QuoteRuneToASCII: a single-quoted rune literal.
std::string QuoteRune(char32_t r, bool ascii_only);

// strconv.CanBackquote: s fits a raw `...` literal unchanged.
bool CanBackquote(std::string_view s);

}  // namespace vmwp::runtime
