/*
 * Turns text into Go literals by decoding UTF-8 one rune at a time and escaping what cannot stand
 * as it is. Quote and QuoteRune share AppendEscapedRune, which works on decoded runes; bytes that
 * do not decode are written by Quote itself. CanBackquote makes the same walk but stops at the
 * first rune a raw literal cannot hold.
 */
#include "runtime/quote.h"

#include "runtime/utf8.h"

namespace vmwp::runtime {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  // Comes before the printable test because both characters are printable and would be copied
  // bare. Only the delimiter in use is escaped, so ' stays plain in a double-quoted literal.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out += kHexDigits[(r >> 4) & 0xF];
    out += kHexDigits[r & 0xF];
  } else if (r < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(r >> shift) & 0xF];
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(r >> shift) & 0xF];
  }
}

}  // namespace

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kNotPrint[] = {
      {0x80, 0xA0},     {0xAD, 0xAD},       {0x600, 0x605},      {0x61C, 0x61C},   {0x6DD, 0x6DD},
      {0x70F, 0x70F},   {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F}, {0x2028, 0x202F},
      {0x205F, 0x206F}, {0x3000, 0x3000},   {0xD800, 0xF8FF},    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
      {0xFFFE, 0xFFFF}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const Range& range : kNotPrint) {
    if (r >= range.lo && r <= range.hi) return false;
  }
  return true;
}

std::string Quote(std::string_view s, bool ascii_only) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t w = 1;
    const char32_t r = DecodeRune(s, i, w);
    if (InvalidRune(r, w)) {
      out += "\\x";
      // The cast keeps the index within 0 to 15: where char is signed, bytes from 0x80 up would
      // shift to a negative one.
      out += kHexDigits[static_cast<unsigned char>(s[i]) >> 4];
      out += kHexDigits[static_cast<unsigned char>(s[i]) & 0xF];
    } else {
      AppendEscapedRune(out, r, '"', ascii_only);
    }
    i += w;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r, bool ascii_only) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  std::string out = "'";
  AppendEscapedRune(out, r, '\'', ascii_only);
  out += '\'';
  return out;
}

bool CanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t w = 1;
    const char32_t r = DecodeRune(s, i, w);
    if (InvalidRune(r, w)) return false;
    // Tab is the one control character allowed; a newline sends the caller to the escaped form.
    if (r == 0xFEFF || r == '`' || r == 0x7F || (r < ' ' && r != '\t')) return false;
    i += w;
  }
  return true;
}

}  // namespace vmwp::runtime
