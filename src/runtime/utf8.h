// UTF-8 decoding and encoding with Go's rules (unicode/utf8): overlong
// forms, surrogates, values above U+10FFFF and truncated sequences are
// invalid and decode as U+FFFD one byte wide, so a caller walking a string
// always advances and can tell a bad byte from an encoded U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vmwp::runtime {

inline constexpr char32_t kRuneError = 0xFFFD;

// The rune starting at s[i] (i < s.size()) and its width in bytes.
char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t& width);

// True when s[i] starts no valid sequence: DecodeRune gave kRuneError for it
// with width 1.
inline bool InvalidRune(char32_t r, std::size_t width) {
  return r == kRuneError && width == 1;
}

// Appends the encoding of r; surrogates and values above U+10FFFF append
// U+FFFD.
void AppendRune(std::string& out, char32_t r);

// The number of runes in s, each invalid byte counting as one.
int RuneCount(std::string_view s);

}  // namespace vmwp::runtime
