/*
 * Expands a Go format string over an array of tagged Args. DoPrintf parses each directive into f_,
 * PrintArg picks a formatter by the argument's kind, and the formatters append to buf_.
 * PrintComposite calls back into PrintArg for each part under the same f_, so width, precision and
 * flags act on the parts, not on the whole. Mistakes in the format become %! markers in the text
 * instead of failing the call. FormatError uses the same printer and also attaches the error that
 * %w picked.
 */
#include "runtime/sprintf.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "runtime/duration.h"
#include "runtime/format_float.h"
#include "runtime/go_time.h"
#include "runtime/quote.h"
#include "runtime/utf8.h"

namespace vmwp::runtime::sprintf_internal {
namespace {

// Index 16 holds the letter of the 0x or 0X prefix, so one table pointer sets the case of digits
// and prefix together.
constexpr char kLowerDigits[] = "0123456789abcdefx";
constexpr char kUpperDigits[] = "0123456789ABCDEFX";

// -------------------------------------------------------------- printer ---

struct Flags {
  bool wid_present = false;
  bool prec_present = false;
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  // For the v verb DoPrintf moves plus and sharp into these two, so that numbers and strings
  // inside a composite do not take them as a request for a sign or a prefix.
  bool plus_v = false;   // %+v
  bool sharp_v = false;  // %#v
  int wid = 0;
  int prec = 0;
};

std::chrono::sys_time<std::chrono::nanoseconds> TimeOf(const Arg& a) {
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(a.i));
}

// An error reports the name of its own type; any other kind relies on the type callback, with "?"
// when there is none.
std::string TypeOf(const Arg& a) {
  if (a.interface_nil) return "<nil>";
  if (a.kind == Kind::kError) return a.err->TypeName();
  return a.type ? a.type() : std::string("?");
}

// Collects the parts of one composite so the printer can lay them out.
class Collector final : public Sink {
 public:
  // Elements and entries are copied and printed after visit has returned, so what such an Arg
  // points to, for instance err, must outlive the visit. Fields do not have this need.
  void Element(const Arg& value) override { elements.push_back(value); }
  void Entry(const Arg& key, const Arg& value) override { entries.emplace_back(key, value); }
  void Field(std::string_view name, const Arg& value) override {
    // Computed fields may be temporaries: print them while they live.
    on_field(name, value);
  }

  std::vector<Arg> elements;
  std::vector<std::pair<Arg, Arg>> entries;
  std::function<void(std::string_view, const Arg&)> on_field = [](std::string_view, const Arg&) {};
};

// Map key order of Go's fmt: numbers by value, strings bytewise, false
// before true; other kinds keep their order.
bool KeyLess(const Arg& a, const Arg& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  switch (a.kind) {
    case Kind::kBool:
    case Kind::kInt:
    case Kind::kDuration:
    case Kind::kTime:
      return a.i < b.i;
    case Kind::kUint:
      return a.u < b.u;
    case Kind::kFloat:
      // NaN sorts before all numbers and level with other NaNs. A plain < would make NaN
      // equivalent to every number and break the strict weak ordering that stable_sort requires.
      if (std::isnan(a.f)) return !std::isnan(b.f);
      return a.f < b.f;
    case Kind::kString:
      return a.s < b.s;
    case Kind::kError:
      return a.err->Text() < b.err->Text();
    default:
      return false;
  }
}

class Printer {
 public:
  explicit Printer(bool wrap_errors) : wrap_errors_(wrap_errors) {}

  void DoPrintf(std::string_view format, const Arg* args, size_t n);
  std::string& text() { return buf_; }
  const Error* wrapped() const { return wrapped_; }

 private:
  void WritePadding(int n);
  void Pad(std::string_view s);
  void FmtS(std::string_view s);
  void FmtQ(std::string_view s);
  void FmtSx(std::string_view s, const char* digits);
  void FmtString(std::string_view s, char32_t verb, const Arg& a);
  void FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits);
  void FmtIntegerVerb(uint64_t u, bool is_signed, char32_t verb, const Arg& a);
  void FmtFloat(const Arg& a, char32_t verb);
  void FmtBool(const Arg& a, char32_t verb);
  void FmtC(uint64_t u);
  void FmtQc(uint64_t u);
  void FmtUnicode(uint64_t u);
  void BadVerb(char32_t verb, const Arg& a);
  void PrintArg(const Arg& a, char32_t verb, int depth);
  void PrintError(const Arg& a, char32_t verb);
  void PrintComposite(const Arg& a, char32_t verb, int depth);
  void WriteVerb(char32_t verb) { AppendRune(buf_, verb); }

  std::string buf_;
  Flags f_;
  // Set while BadVerb prints the offending value. Durations then show as a nanosecond count and
  // errors as &{text}, not in their usual form.
  bool erroring_ = false;
  bool wrap_errors_ = false;
  // The error of the first %w. It points into the caller's arguments, so it is good only while
  // they live.
  const Error* wrapped_ = nullptr;
};

void Printer::WritePadding(int n) {
  // Text wider than its field leads to a negative count here, which means no padding.
  if (n <= 0) return;
  buf_.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
}

void Printer::Pad(std::string_view s) {
  if (!f_.wid_present || f_.wid == 0) {
    buf_ += s;
    return;
  }
  // Width counts runes, not bytes, so accented text still lines up. The zero flag reaches strings
  // too: %05s of ab gives 000ab.
  const int width = f_.wid - RuneCount(s);
  if (!f_.minus) {
    WritePadding(width);
    buf_ += s;
  } else {
    buf_ += s;
    WritePadding(width);
  }
}

std::string_view Truncate(std::string_view s, const Flags& f) {
  if (!f.prec_present) return s;
  int n = f.prec;
  for (size_t i = 0; i < s.size();) {
    // Precision counts runes, and i stands at the start of one, so no UTF-8 sequence is cut: %.2s
    // of héllo stops at byte 3 and gives hé.
    if (--n < 0) return s.substr(0, i);
    size_t w = 1;
    DecodeRune(s, i, w);
    i += w;
  }
  return s;
}

void Printer::FmtS(std::string_view s) {
  Pad(Truncate(s, f_));
}

void Printer::FmtQ(std::string_view s) {
  // Cutting before quoting makes the precision limit the source text, not the literal: %.2q of
  // hello gives "he" with both quotes.
  s = Truncate(s, f_);
  if (f_.sharp && CanBackquote(s)) {
    Pad("`" + std::string(s) + "`");
    return;
  }
  Pad(Quote(s, f_.plus));
}

void Printer::FmtSx(std::string_view s, const char* digits) {
  size_t length = s.size();
  // Unlike in the other string verbs, precision counts bytes here.
  if (f_.prec_present && static_cast<size_t>(f_.prec) < length) length = f_.prec;
  // Works out the printed size before any output, since left padding has to be written first. For
  // "% #x" of hi: 4 digits, doubled to 8 for a 0x on each byte, plus 1 space makes 9, as in 0x68
  // 0x69.
  int width = static_cast<int>(2 * length);
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;
      width += static_cast<int>(length) - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    if (f_.wid_present) WritePadding(f_.wid);
    return;
  }
  if (f_.wid_present && f_.wid > width && !f_.minus) WritePadding(f_.wid - width);
  if (f_.sharp) {
    buf_ += '0';
    buf_ += digits[16];
  }
  for (size_t i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      buf_ += ' ';
      if (f_.sharp) {
        buf_ += '0';
        buf_ += digits[16];
      }
    }
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15.
    const auto c = static_cast<unsigned char>(s[i]);
    buf_ += digits[c >> 4];
    buf_ += digits[c & 0xF];
  }
  if (f_.wid_present && f_.wid > width && f_.minus) WritePadding(f_.wid - width);
}

void Printer::FmtString(std::string_view s, char32_t verb, const Arg& a) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v) {
        FmtQ(s);
      } else {
        FmtS(s);
      }
      return;
    case 's':
      FmtS(s);
      return;
    case 'x':
      FmtSx(s, kLowerDigits);
      return;
    case 'X':
      FmtSx(s, kUpperDigits);
      return;
    case 'q':
      FmtQ(s);
      return;
    default:
      BadVerb(verb, a);
  }
}

void Printer::FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, const char* digits) {
  const bool negative = is_signed && static_cast<int64_t>(u) < 0;
  // Unsigned negation gives the right magnitude even for the smallest int64, where negating the
  // signed value would overflow.
  if (negative) u = 0 - u;

  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
    // Precision 0 and value 0 print nothing but the padding.
    if (prec == 0 && u == 0) {
      const bool old_zero = f_.zero;
      // The padding stands for an empty number, so it must be spaces even if the zero flag is set.
      f_.zero = false;
      WritePadding(f_.wid);
      f_.zero = old_zero;
      return;
    }
  } else if (f_.zero && f_.wid_present) {
    // Zero padding becomes a digit count so that zeros land after the sign: %+06d of 42 gets
    // precision 5 and prints +00042. The # prefix is not counted, so %#06x of 255 prints 0x0000ff,
    // eight characters. An explicit precision takes this branch's place, and the rest of the width
    // is then filled with spaces.
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;  // room for the sign
  }

  std::string tmp;  // built right to left
  // The body runs before the test, so zero still yields one digit.
  do {
    tmp += digits[u % static_cast<uint64_t>(base)];
    u /= static_cast<uint64_t>(base);
  } while (u != 0);
  while (static_cast<int>(tmp.size()) < prec) tmp += '0';
  if (f_.sharp) {
    switch (base) {
      case 2:
        // Prefixes are appended backwards because the whole string is reversed below.
        tmp += "b0";
        break;
      case 8:
        // The last character so far is the leading digit. A zero there already marks octal, so %#o
        // of 0 prints 0 and %#o of 8 prints 010.
        if (tmp.back() != '0') tmp += '0';
        break;
      case 16:
        tmp += digits[16];
        tmp += '0';
        break;
      default:
        break;
    }
  }
  if (verb == 'O') tmp += "o0";
  if (negative) {
    tmp += '-';
  } else if (f_.plus) {
    tmp += '+';
  } else if (f_.space) {
    tmp += ' ';
  }
  std::reverse(tmp.begin(), tmp.end());
  // Zero padding on the left was done above as precision.
  const bool old_zero = f_.zero;
  f_.zero = false;
  Pad(tmp);
  f_.zero = old_zero;
}

void Printer::FmtC(uint64_t u) {
  std::string s;
  // The range is checked on all 64 bits before narrowing: 0x100000041 would otherwise turn into A.
  // Negative integers arrive as huge values and are replaced as well.
  AppendRune(s, u > 0x10FFFF ? kRuneError : static_cast<char32_t>(u));
  Pad(s);
}

void Printer::FmtQc(uint64_t u) {
  Pad(QuoteRune(u > 0x10FFFF ? kRuneError : static_cast<char32_t>(u), f_.plus));
}

void Printer::FmtUnicode(uint64_t u) {
  std::string s = "U+";
  std::string hex;
  uint64_t v = u;
  do {
    hex += kUpperDigits[v % 16];
    v /= 16;
  } while (v != 0);
  // Four digits are the minimum and a smaller precision has no effect: 0x41 prints as U+0041, and
  // with # as U+0041 'A'.
  int prec = f_.prec_present && f_.prec > 4 ? f_.prec : 4;
  while (static_cast<int>(hex.size()) < prec) hex += '0';
  std::reverse(hex.begin(), hex.end());
  s += hex;
  if (f_.sharp && u <= 0x10FFFF && IsPrint(static_cast<char32_t>(u))) {
    s += " '";
    AppendRune(s, static_cast<char32_t>(u));
    s += '\'';
  }
  const bool old_zero = f_.zero;
  f_.zero = false;
  Pad(s);
  f_.zero = old_zero;
}

void Printer::FmtIntegerVerb(uint64_t u, bool is_signed, char32_t verb, const Arg& a) {
  switch (verb) {
    case 'v':
      // Under %#v unsigned values print in hex, 255 as 0xff. DoPrintf has cleared sharp by now, so
      // it is switched on for this one call and put back for the parts that follow in a composite.
      if (f_.sharp_v && !is_signed) {
        const bool old_sharp = f_.sharp;
        f_.sharp = true;
        FmtInteger(u, 16, false, 'v', kLowerDigits);
        f_.sharp = old_sharp;
      } else {
        FmtInteger(u, 10, is_signed, verb, kLowerDigits);
      }
      return;
    case 'd':
      FmtInteger(u, 10, is_signed, verb, kLowerDigits);
      return;
    case 'b':
      FmtInteger(u, 2, is_signed, verb, kLowerDigits);
      return;
    case 'o':
    case 'O':
      FmtInteger(u, 8, is_signed, verb, kLowerDigits);
      return;
    case 'x':
      FmtInteger(u, 16, is_signed, verb, kLowerDigits);
      return;
    case 'X':
      FmtInteger(u, 16, is_signed, verb, kUpperDigits);
      return;
    case 'c':
      FmtC(u);
      return;
    case 'q':
      FmtQc(u);
      return;
    case 'U':
      FmtUnicode(u);
      return;
    default:
      BadVerb(verb, a);
  }
}

void Printer::FmtFloat(const Arg& a, char32_t verb) {
  char v = 0;
  int prec = -1;
  switch (verb) {
    case 'v':
      v = 'g';
      break;
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      v = static_cast<char>(verb);
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
      v = static_cast<char>(verb);
      // The f and e verbs get six digits unless the format says otherwise; the others hand -1 on
      // to FormatFloat.
      prec = 6;
      break;
    default:
      BadVerb(verb, a);
      return;
  }
  if (f_.prec_present) prec = f_.prec;
  std::string num = FormatFloat(a.f, a.float32, v, prec);
  if (num[0] != '-' && num[0] != '+') num.insert(0, "+");
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinities and NaN are not numbers to pad with zeros.
  if (num[1] == 'I' || num[1] == 'N') {
    const bool old_zero = f_.zero;
    f_.zero = false;
    // Only NaN loses the unasked sign; positive infinity keeps it and prints as +Inf.
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    Pad(num);
    f_.zero = old_zero;
    return;
  }
  // A sign will be shown. For %08.2f of -3.14159, num is -3.14 with five characters, so the output
  // is the minus, three zeros and 3.14, giving -0003.14.
  if (f_.plus || num[0] != '+') {
    // Zero padding goes between the sign and the digits.
    if (f_.zero && f_.wid_present && f_.wid > static_cast<int>(num.size())) {
      buf_ += num[0];
      WritePadding(f_.wid - static_cast<int>(num.size()));
      buf_.append(num, 1);
      return;
    }
    Pad(num);
    return;
  }
  Pad(std::string_view(num).substr(1));
}

void Printer::FmtBool(const Arg& a, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    Pad(a.i ? "true" : "false");
  } else {
    BadVerb(verb, a);
  }
}

// Writes %!verb(type=value). The value is printed as v under the current f_, so a width in the
// directive still applies to it.
void Printer::BadVerb(char32_t verb, const Arg& a) {
  erroring_ = true;
  buf_ += "%!";
  WriteVerb(verb);
  buf_ += '(';
  if (a.interface_nil) {
    buf_ += "<nil>";
  } else {
    buf_ += TypeOf(a);
    buf_ += '=';
    PrintArg(a, 'v', 0);
  }
  buf_ += ')';
  erroring_ = false;
}

void Printer::PrintError(const Arg& a, char32_t verb) {
  const Error& e = *a.err;
  if (!e) {  // a nil error inside a composite
    buf_ += f_.sharp_v ? "error(nil)" : "<nil>";
    return;
  }
  if (erroring_) {
    // Inside a mismatch marker Go shows the value behind the interface.
    buf_ += "&{" + e.Text() + "}";
    return;
  }
  // An error that formats itself takes precedence over the verbs below, and its text is written as
  // returned, without width or precision.
  if (auto own = e.Info()->Formatted(verb, f_.plus_v)) {
    buf_ += *own;
    return;
  }
  if (f_.sharp_v) {
    std::string type = e.TypeName();
    // A pointer type is shown as the address of a literal: *T with the text x becomes &T{s:"x"}.
    if (!type.empty() && type[0] == '*') type = "&" + type.substr(1);
    buf_ += type + "{s:" + Quote(e.Text(), false) + "}";
    return;
  }
  switch (verb) {
    case 'v':
      FmtS(e.Detailed(f_.plus_v));
      return;
    case 's':
    case 'x':
    case 'X':
    case 'q':
      FmtString(e.Text(), verb, a);
      return;
    default:
      BadVerb(verb, a);
  }
}

void Printer::PrintArg(const Arg& a, char32_t verb, int depth) {
  // A nil interface and %T concern the argument as a whole, so they are settled here. Parts of a
  // composite arrive with a greater depth and go straight to the switch.
  if (depth == 0) {
    if (a.interface_nil) {
      if (verb == 'T' || verb == 'v') {
        Pad("<nil>");
      } else {
        BadVerb(verb, a);
      }
      return;
    }
    if (verb == 'T') {
      FmtS(TypeOf(a));
      return;
    }
  }
  switch (a.kind) {
    case Kind::kNil:
      if (a.interface_nil) {  // only reached inside composites
        buf_ += f_.sharp_v ? "interface {}(nil)" : "<nil>";
      } else if (verb == 'v') {
        if (f_.sharp_v) {
          buf_ += "(" + TypeOf(a) + ")(nil)";
        } else {
          Pad("<nil>");
        }
      } else if (verb == 'd' || verb == 'x' || verb == 'X' || verb == 'o' || verb == 'b') {
        FmtIntegerVerb(0, false, verb, a);
      } else {
        BadVerb(verb, a);
      }
      return;
    case Kind::kBool:
      FmtBool(a, verb);
      return;
    case Kind::kInt:
      // The signed value travels as its 64-bit pattern; the true passed along lets FmtInteger read
      // the sign back.
      FmtIntegerVerb(static_cast<uint64_t>(a.i), true, verb, a);
      return;
    case Kind::kUint:
      FmtIntegerVerb(a.u, false, verb, a);
      return;
    case Kind::kFloat:
      FmtFloat(a, verb);
      return;
    case Kind::kString:
      FmtString(a.s, verb, a);
      return;
    case Kind::kError:
      PrintError(a, verb);
      return;
    case Kind::kDuration:
      // Durations print their text for the string verbs and their count of
      // nanoseconds otherwise, as Go's Stringer handling does.
      if (!erroring_ && !f_.sharp_v &&
          (verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q')) {
        FmtString(FormatDuration(std::chrono::nanoseconds(a.i)), verb, a);
      } else {
        FmtIntegerVerb(static_cast<uint64_t>(a.i), true, verb, a);
      }
      return;
    case Kind::kTime:
      if (f_.sharp_v) {
        buf_ += GoTimeSyntax(TimeOf(a));
      } else if (verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q') {
        FmtString(GoTimeString(TimeOf(a)), verb, a);
      } else {
        BadVerb(verb, a);
      }
      return;
    default:
      PrintComposite(a, verb, depth);
  }
}

void Printer::PrintComposite(const Arg& a, char32_t verb, int depth) {
  Collector parts;
  switch (a.kind) {
    case Kind::kPointer: {
      a.visit(a.obj, parts);
      // The visitor of a pointer must deliver an element, because front() on an empty vector is
      // undefined. The & appears only before records, lists and maps; a pointer to the integer 5
      // prints as 5.
      const Arg& target = parts.elements.front();
      if (target.kind == Kind::kRecord || target.kind == Kind::kList || target.kind == Kind::kMap) {
        buf_ += '&';
      }
      PrintArg(target, verb, depth + 1);
      return;
    }
    case Kind::kList: {
      a.visit(a.obj, parts);
      if (f_.sharp_v) buf_ += TypeOf(a);
      buf_ += f_.sharp_v ? '{' : '[';
      for (size_t i = 0; i < parts.elements.size(); ++i) {
        if (i > 0) buf_ += f_.sharp_v ? ", " : " ";
        // Each element is padded by itself: %3d of a list holding 1 and 2 prints [  1   2].
        PrintArg(parts.elements[i], verb, depth + 1);
      }
      buf_ += f_.sharp_v ? '}' : ']';
      return;
    }
    case Kind::kMap: {
      a.visit(a.obj, parts);
      // The visitor's order cannot be relied on for output, so entries are sorted first. The
      // stable sort leaves keys that KeyLess does not tell apart in the order they were delivered.
      std::stable_sort(parts.entries.begin(), parts.entries.end(),
                       [](const auto& x, const auto& y) { return KeyLess(x.first, y.first); });
      buf_ += f_.sharp_v ? TypeOf(a) + "{" : std::string("map[");
      for (size_t i = 0; i < parts.entries.size(); ++i) {
        if (i > 0) buf_ += f_.sharp_v ? ", " : " ";
        PrintArg(parts.entries[i].first, verb, depth + 1);
        buf_ += ':';
        PrintArg(parts.entries[i].second, verb, depth + 1);
      }
      buf_ += f_.sharp_v ? '}' : ']';
      return;
    }
    case Kind::kRecord: {
      if (f_.sharp_v) buf_ += TypeOf(a);
      buf_ += '{';
      bool first = true;
      // Must be set before visit, since fields are printed during that call; the default callback
      // would drop them.
      parts.on_field = [&](std::string_view name, const Arg& value) {
        if (!first) buf_ += f_.sharp_v ? ", " : " ";
        first = false;
        if (f_.plus_v || f_.sharp_v) {
          buf_ += name;
          buf_ += ':';
        }
        PrintArg(value, verb, depth + 1);
      };
      a.visit(a.obj, parts);
      buf_ += '}';
      return;
    }
    default:
      BadVerb(verb, a);
  }
}

// fmt's parsenum: a decimal number at format[i], or none.
bool ParseNum(std::string_view format, size_t& i, int& num) {
  num = 0;
  bool found = false;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    // Tested before each further digit, so num peaks at 10000009 and cannot overflow. In a width
    // or precision, the jump to the end makes DoPrintf finish with %!(NOVERB).
    if (num > 1000000) {  // absurd widths are not numbers
      i = format.size();
      num = 0;
      return false;
    }
    num = num * 10 + (format[i] - '0');
    found = true;
    ++i;
  }
  return found;
}

bool IntFromArg(const Arg* args, size_t n, size_t& arg_num, int& num) {
  num = 0;
  bool ok = false;
  if (arg_num < n) {
    const Arg& a = args[arg_num];
    if ((a.kind == Kind::kInt || a.kind == Kind::kDuration) && a.i >= INT32_MIN &&
        a.i <= INT32_MAX) {
      num = static_cast<int>(a.i);
      ok = true;
    } else if (a.kind == Kind::kUint && a.u <= INT32_MAX) {
      num = static_cast<int>(a.u);
      ok = true;
    }
    // The argument is used up even if it was no usable integer, so the verb still gets the one
    // after it.
    ++arg_num;
    if (num > 1000000 || num < -1000000) {
      num = 0;
      ok = false;
    }
  }
  return ok;
}

void Printer::DoPrintf(std::string_view format, const Arg* args, size_t n) {
  const size_t end = format.size();
  size_t arg_num = 0;
  bool after_index = false;
  bool reordered = false;
  bool good_arg_num = true;

  // "[n]" at format[i]: selects argument n (1-based).
  auto arg_number = [&](size_t& i) -> bool {
    if (i >= end || format[i] != '[') return false;
    // Holds for the whole call and is set even by a faulty index; it turns off the report of
    // unused arguments.
    reordered = true;
    size_t close = format.find(']', i + 1);
    if (close == std::string_view::npos) {
      // Steps over the lone bracket only, so the next character is read as the verb: "%[d" gives
      // %!d(BADINDEX).
      ++i;
      good_arg_num = false;
      return false;
    }
    size_t j = i + 1;
    int index = 0;
    // The number must fill the brackets completely, so [2x] is refused. With three arguments, [2]
    // sets arg_num to 1.
    const bool ok = ParseNum(format.substr(0, close), j, index) && j == close;
    i = close + 1;
    if (ok && index >= 1 && static_cast<size_t>(index) <= n) {
      arg_num = static_cast<size_t>(index - 1);
      return true;
    }
    good_arg_num = false;
    // A number out of range still counts as an index for the syntax checks; good_arg_num carries
    // the failure.
    return ok;
  };

  for (size_t i = 0; i < end;) {
    good_arg_num = true;
    const size_t last = i;
    while (i < end && format[i] != '%') ++i;
    if (i > last) buf_ += format.substr(last, i - last);
    if (i >= end) break;
    ++i;  // the '%'

    f_ = Flags();
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        // The - flag wins in either order: %-05d and %0-5d both pad with spaces on the right.
        f_.zero = !f_.minus;  // zero padding only on the left
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        break;
      }
    }

    after_index = arg_number(i);

    if (i < end && format[i] == '*') {
      ++i;
      f_.wid_present = IntFromArg(args, n, arg_num, f_.wid);
      if (!f_.wid_present) buf_ += "%!(BADWIDTH)";
      // A negative width from an argument means left alignment: -5 and 42 under %*d print 42 and
      // three spaces.
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      after_index = false;
    } else {
      f_.wid_present = ParseNum(format, i, f_.wid);
      if (after_index && f_.wid_present) good_arg_num = false;  // "%[3]2d"
    }

    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num = false;  // "%[3].2d"
      after_index = arg_number(i);
      if (i < end && format[i] == '*') {
        ++i;
        f_.prec_present = IntFromArg(args, n, arg_num, f_.prec);
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.prec_present = false;
        }
        if (!f_.prec_present) buf_ += "%!(BADPREC)";
        after_index = false;
      } else {
        f_.prec_present = ParseNum(format, i, f_.prec);
        // A point without digits means precision 0, so %.d of 0 prints nothing.
        if (!f_.prec_present) {
          f_.prec = 0;
          f_.prec_present = true;
        }
      }
    }

    // An index may also stand right before the verb: %5[2]d prints the second argument in width 5.
    if (!after_index) after_index = arg_number(i);

    if (i >= end) {
      buf_ += "%!(NOVERB)";
      break;
    }

    size_t width = 1;
    // Decoded as a full rune, so a verb outside ASCII is consumed and reported whole.
    const char32_t verb = DecodeRune(format, i, width);
    i += width;

    if (verb == '%') {  // takes no argument; width and precision are ignored
      buf_ += '%';
    } else if (!good_arg_num) {
      buf_ += "%!";
      WriteVerb(verb);
      buf_ += "(BADINDEX)";
    } else if (arg_num >= n) {
      buf_ += "%!";
      WriteVerb(verb);
      buf_ += "(MISSING)";
    } else {
      // Counting goes on from a chosen index: "%[2]d %d" prints the second and then the third
      // argument.
      const Arg& a = args[arg_num++];
      char32_t v = verb;
      if (v == 'w') {
        // Only Errorf wraps, and only errors.
        if (!wrap_errors_ || a.kind != Kind::kError || a.interface_nil) {
          BadVerb(v, a);
          continue;
        }
        // The first %w supplies the cause; later ones only print. Turning the verb into v before
        // the next test gives %+w and %#w the flags of %+v and %#v.
        if (wrapped_ == nullptr) wrapped_ = a.err;
        v = 'v';
      }
      if (v == 'v') {
        f_.sharp_v = f_.sharp;
        f_.sharp = false;
        f_.plus_v = f_.plus;
        f_.plus = false;
      }
      PrintArg(a, v, 0);
    }
  }

  // Unused arguments are reported unless the format picked arguments by
  // index, where leaving some out is a legitimate choice.
  if (!reordered && arg_num < n) {
    // Clears the last directive's flags and width so that they do not shape the leftovers. Format
    // "%d" with 1 and 2 ends in a marker that shows type and value of the 2.
    f_ = Flags();
    buf_ += "%!(EXTRA ";
    for (size_t k = arg_num; k < n; ++k) {
      if (k > arg_num) buf_ += ", ";
      if (args[k].interface_nil) {
        buf_ += "<nil>";
      } else {
        buf_ += TypeOf(args[k]);
        buf_ += '=';
        PrintArg(args[k], 'v', 0);
      }
    }
    buf_ += ')';
  }
}

// The result of Errorf with %w: the text plus the wrapped cause.
class WrapError final : public ErrorInfo {
 public:
  WrapError(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  const Error* Cause() const override { return &cause_; }
  std::string TypeName() const override { return "*fmt.wrapError"; }

 private:
  std::string text_;
  Error cause_;
};

}  // namespace

std::string Format(std::string_view format, const Arg* args, std::size_t count) {
  Printer p(false);
  p.DoPrintf(format, args, count);
  return std::move(p.text());
}

Error FormatError(std::string_view format, const Arg* args, std::size_t count) {
  Printer p(true);
  p.DoPrintf(format, args, count);
  if (p.wrapped() != nullptr) {
    // The printer's text is moved out, while the cause is copied into the new error, so the result
    // does not refer back to the caller's arguments.
    return Error(std::make_shared<WrapError>(std::move(p.text()), *p.wrapped()));
  }
  return Error::New(std::move(p.text()));
}

}  // namespace vmwp::runtime::sprintf_internal
