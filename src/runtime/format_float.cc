#include "runtime/format_float.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vmwp::runtime {
namespace {

// The longest text to_chars writes for a double with `prec` digits after the
// point in any format: 309 integer digits (DBL_MAX) or an exponent, sign,
// point and prefix fit in the fixed part.
std::size_t Capacity(int prec) {
  return 330 + static_cast<std::size_t>(std::max(prec, 0));
}

// to_chars into a buffer that always fits, so no precision can truncate it.
template <class... A>
std::string ToChars(int prec, A... args) {
  std::string buf(Capacity(prec), '\0');
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), args...);
  buf.resize(res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - buf.data()) : 0);
  return buf;
}

// A decimal digit string d (no trailing zeros) with the point dp places from
// its start: the value is 0.d * 10^dp.
struct Decimal {
  std::string digits;
  int dp = 0;
};

// Shortest digits that read back as the same value (prec < 0), or the value
// rounded to prec significant digits.
Decimal Digits(double v, bool float32, int prec) {
  std::string text;
  if (prec < 0) {
    text = float32 ? ToChars(0, static_cast<float>(v), std::chars_format::scientific)
                   : ToChars(0, v, std::chars_format::scientific);
  } else {
    text = ToChars(prec, v, std::chars_format::scientific, std::max(prec - 1, 0));
  }
  std::string_view view(text);
  if (!view.empty() && view[0] == '-') view.remove_prefix(1);
  const size_t e = view.find('e');
  Decimal d;
  for (char c : view.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  const int exp = std::atoi(std::string(view.substr(e + 1)).c_str());
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  d.dp = d.digits.empty() ? 0 : exp + 1;
  return d;
}

void FormatE(std::string& out, const Decimal& d, int prec, char e) {
  out += d.digits.empty() ? '0' : d.digits[0];
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      out += i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
    }
  }
  out += e;
  int exp = d.digits.empty() ? 0 : d.dp - 1;
  out += exp < 0 ? '-' : '+';
  exp = std::abs(exp);
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

void FormatF(std::string& out, const Decimal& d, int prec) {
  const int nd = static_cast<int>(d.digits.size());
  if (d.dp > 0) {
    for (int i = 0; i < d.dp; ++i) out += i < nd ? d.digits[i] : '0';
  } else {
    out += '0';
  }
  if (prec > 0) {
    out += '.';
    for (int i = 1; i <= prec; ++i) {
      const int j = d.dp + i - 1;
      out += (j >= 0 && j < nd) ? d.digits[j] : '0';
    }
  }
}

}  // namespace

std::string FormatFloat(double v, bool float32, char verb, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::string out;
  if (std::signbit(v)) out += '-';
  const double a = std::fabs(v);
  switch (verb) {
    case 'e':
    case 'E': {
      Decimal d = prec < 0 ? Digits(a, float32, -1) : Digits(a, float32, prec + 1);
      if (prec < 0) prec = std::max(static_cast<int>(d.digits.size()) - 1, 0);
      FormatE(out, d, prec, verb);
      return out;
    }
    case 'f':
    case 'F': {
      if (prec < 0) {
        Decimal d = Digits(a, float32, -1);
        FormatF(out, d, std::max(static_cast<int>(d.digits.size()) - d.dp, 0));
        return out;
      }
      out += ToChars(prec, a, std::chars_format::fixed, prec);
      return out;
    }
    case 'g':
    case 'G': {
      const bool shortest = prec < 0;
      if (prec == 0) prec = 1;
      Decimal d = Digits(a, float32, prec);
      const int nd = static_cast<int>(d.digits.size());
      if (shortest) prec = nd;
      int eprec = prec;
      if (eprec > nd && nd >= d.dp) eprec = nd;
      if (shortest) eprec = 6;
      const int exp = d.dp - 1;
      if (exp < -4 || exp >= eprec) {
        if (prec > nd) prec = nd;
        FormatE(out, d, prec - 1, verb == 'g' ? 'e' : 'E');
        return out;
      }
      if (prec > d.dp) prec = nd;
      FormatF(out, d, std::max(prec - d.dp, 0));
      return out;
    }
    default: {  // x, X: hexadecimal mantissa and binary exponent
      const std::string text =
          prec < 0 ? (float32 ? ToChars(0, static_cast<float>(a), std::chars_format::hex)
                              : ToChars(0, a, std::chars_format::hex))
                   : ToChars(prec, a, std::chars_format::hex, prec);
      const size_t p = text.find('p');
      std::string exp = text.substr(p + 2);
      if (exp.size() < 2) exp.insert(0, "0");
      out += "0x" + text.substr(0, p) + "p" + text[p + 1] + exp;
      if (verb == 'X') {
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      return out;
    }
  }
}

}  // namespace vmwp::runtime
