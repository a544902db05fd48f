/*
 * Converts between bytes and code points one UTF-8 sequence at a time; RuneCount walks a string by
 * decoding repeatedly and stepping by the returned width, which is at least 1, so the walk ends.
 */
#include "runtime/utf8.h"

namespace vmwp::runtime {

char32_t DecodeRune(std::string_view s, std::size_t i, std::size_t& width) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Stays 1 on every failure path; the real length is stored only after all checks pass.
  width = 1;
  if (b0 < 0x80) return b0;
  std::size_t n = 0;
  char32_t r = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, r = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, r = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return kRuneError;
  }
  // Checked before the loop so that s[i + k] stays in bounds.
  if (i + n > s.size()) return kRuneError;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (b & 0x3F);
  }
  // min catches overlong forms: C0 80 gives r = 0, below 0x80.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  width = n;
  return r;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    // U+20AC becomes E2 82 AC: 0x2, 0x02 and 0x2C under the prefix bits.
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

int RuneCount(std::string_view s) {
  int n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    std::size_t w = 1;
    DecodeRune(s, i, w);
    i += w;
  }
  return n;
}

}  // namespace vmwp::runtime
