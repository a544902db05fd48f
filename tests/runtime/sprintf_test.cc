/*
 * Pins the exact text that Sprintf and Errorf produce for Go-style format strings. Tests build
 * tables of results and expected strings and pass them to Check, which compares them once the
 * formatting is done. The fixture records get their printed names and fields from GoRecord
 * overloads, which argument-dependent lookup finds because they share a namespace with the
 * structs. The final test also checks whether an error built by Errorf keeps its cause.
 */
#include "runtime/sprintf.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vmwp::runtime {
namespace fixture {

struct Inner {
  int A = 0;
  std::string B;
};
// The pointer parameter is unnamed and unread; it just selects the overload by type. Fields print
// in the order listed here, so Inner{1, "a"} gives {1 a}, and the name string is what %T shows.
inline auto GoRecord(const Inner*) {
  return GoFields("model.Inner", GoField("A", &Inner::A), GoField("B", &Inner::B));
}

struct Host {
  std::string Address;
  int Port = 0;
  std::optional<std::string> VCenter;
  Inner Id;
  std::vector<std::string> Tags;
  Error Last;

  std::string Url() const { return "https://" + Address + ":" + std::to_string(Port); }
};
// Url is a member function listed like the data members, so its result prints as one more field,
// quoted under %#v like any string.
inline auto GoRecord(const Host*) {
  return GoFields("model.Host", GoField("Address", &Host::Address), GoField("Port", &Host::Port),
                  GoField("VCenter", &Host::VCenter), GoField("Id", &Host::Id),
                  GoField("Tags", &Host::Tags), GoField("Last", &Host::Last),
                  GoField("Url", &Host::Url));
}

}  // namespace fixture

namespace {

using namespace std::chrono_literals;
using fixture::Host;
using fixture::Inner;

struct Case {
  std::string got;
  std::string want;
};

// EXPECT_EQ lets later rows be compared after a mismatch. The reported index counts from zero
// within one table, so inserting a row renumbers those below it.
void Check(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

// A coded error whose %v and %+v differ from its text, like the exceptions
// that carry a code, an inner error and a stack.
struct CodedInfo : ErrorInfo {
  // Reached through %s, while %v goes to Detailed(false) and %+v to Detailed(true); three
  // different texts show which method the formatter chose.
  std::string Text() const override { return "HostNotActive"; }
  std::string TypeName() const override { return "exception.Exception"; }
  std::string Detailed(bool plus) const override {
    return plus ? "HostNotActive: inner\nstack: main.go:10" : "HostNotActive (code)";
  }
};

// %q escapes U+2028 but leaves a printable U+00E9 alone; the plus flag escapes both kinds, and #
// switches to backquotes unless the text holds one. Hex of a negative number is sign and
// magnitude, -FF for -255. The smallest int64_t is written as a subtraction because the literal
// 9223372036854775808 does not fit a signed 64-bit type.
TEST(SprintfTest, Verbs) {
  // Floats under %v use the fewest digits that read back to the same value at the argument's own
  // width, so 0.1f gives 0.1. Exponent form starts at 1e+06 and 1e-05; 123456 and 0.0001 stay
  // plain. A fixed precision rounds the stored binary value: 2.25 is an exact tie and goes to the
  // even 2.2, while 2.35 is stored slightly high and gives 2.4.
  Check({
      {Sprintf("plain text"), "plain text"},
      {Sprintf("%d%%", 50), "50%"},
      {Sprintf("%s", "abc"), "abc"},
      {Sprintf("%s", std::string("abc")), "abc"},
      {Sprintf("%s", std::string_view("abc")), "abc"},
      {Sprintf("%v", "abc"), "abc"},
      {Sprintf("%q", "a\"b\\c\n"), R"("a\"b\\c\n")"},
      {Sprintf("%q", "\x01\x7f\t"), R"("\x01\x7f\t")"},
      {Sprintf("%q", "h\u00e9llo \u2028"), "\"h\u00e9llo \\u2028\""},
      {Sprintf("%+q", "h\u00e9llo \U0001F600"), R"("h\u00e9llo \U0001f600")"},
      {Sprintf("%q", "\xff"), R"("\xff")"},
      {Sprintf("%#q", "back`tick"), R"("back`tick")"},
      {Sprintf("%#q", "raw\\path"), R"(`raw\path`)"},
      {Sprintf("%x", "hi"), "6869"},
      {Sprintf("%X", "hi"), "6869"},
      {Sprintf("% x", "\xab\xcd"), "ab cd"},
      {Sprintf("%#x", "\xab\xcd"), "0xabcd"},
      {Sprintf("%d", 42), "42"},
      {Sprintf("%d", -42), "-42"},
      {Sprintf("%v", int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      {Sprintf("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%X", -255), "-FF"},
      {Sprintf("%#x", 255), "0xff"},
      {Sprintf("%o", 8), "10"},
      {Sprintf("%#o", 8), "010"},
      {Sprintf("%O", 8), "0o10"},
      {Sprintf("%b", 5), "101"},
      {Sprintf("%c", 0x263A), "\u263a"},
      {Sprintf("%q", 'x'), "'x'"},
      {Sprintf("%q", '\''), R"('\'')"},
      {Sprintf("%U", 0x1F600), "U+1F600"},
      {Sprintf("%#U", 0x263A), "U+263A '\u263a'"},
      {Sprintf("%t %v", true, false), "true false"},
      {Sprintf("%v", 3.0), "3"},
      {Sprintf("%v", 0.1), "0.1"},
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 1e21), "1e+21"},
      {Sprintf("%v", -0.0), "-0"},
      {Sprintf("%v", 1.0 / 3), "0.3333333333333333"},
      {Sprintf("%v", 0.1f), "0.1"},
      {Sprintf("%v", 16777216.0f), "1.6777216e+07"},
      {Sprintf("%v %v %v", INFINITY, -INFINITY, NAN), "+Inf -Inf NaN"},
      {Sprintf("%.1f", 2.25), "2.2"},
      {Sprintf("%.1f", 2.35), "2.4"},
      {Sprintf("%.2f", 3.14159), "3.14"},
      {Sprintf("%f", 1.5), "1.500000"},
      {Sprintf("%.0f", 2.5), "2"},
      {Sprintf("%e", 123456.789), "1.234568e+05"},
      {Sprintf("%E", 1e-10), "1.000000E-10"},
      {Sprintf("%g", 100000.0), "100000"},
      {Sprintf("%g", 1e-7), "1e-07"},
      {Sprintf("%.3g", 1.0), "1"},
      {Sprintf("%.3g", 1234.5678), "1.23e+03"},
      {Sprintf("%.2v", 3.14159), "3.1"},
      {Sprintf("%G", 1e100), "1E+100"},
      {Sprintf("%x", 1.0), "0x1p+00"},
      {Sprintf("%x", 3.0), "0x1.8p+01"},
  });
}

// Width and precision count code points, not bytes, so a two-character text with U+00E9 gets three
// spaces under %5s. Zero padding follows the sign and counts it, -0042 for %05d, but infinity is
// padded with spaces. Integer precision is a minimum digit count, and precision 0 prints no digits
// for 0.
TEST(SprintfTest, WidthPrecisionAndFlags) {
  // A negative star width means left alignment, but a negative star precision is an error. A bad
  // star argument is still consumed, so the 7 after it prints. After %[1]d, a plain %d takes
  // argument 2. In %[2]*[1]d the width 5 comes from the second argument and the value 12 from the
  // first. The %[3]d row leaves both arguments unused, yet gets no EXTRA note.
  Check({
      {Sprintf("%5d|", 42), "   42|"},
      {Sprintf("%-5d|", 42), "42   |"},
      {Sprintf("%05d", -42), "-0042"},
      {Sprintf("%+d %+d", 5, -5), "+5 -5"},
      {Sprintf("% d", 5), " 5"},
      {Sprintf("%.3d", 7), "007"},
      {Sprintf("%6.3d|", 7), "   007|"},
      {Sprintf("%.0d|", 0), "|"},
      {Sprintf("%3.0d|", 0), "   |"},
      {Sprintf("%-010d|", 7), "7         |"},
      {Sprintf("%08.3f", -3.14159), "-003.142"},
      {Sprintf("%+.2f", 1.0), "+1.00"},
      {Sprintf("% .2f", 1.0), " 1.00"},
      {Sprintf("%8.2f|", 3.14159), "    3.14|"},
      {Sprintf("%-8.2f|", 3.14159), "3.14    |"},
      {Sprintf("%05v", INFINITY), " +Inf"},
      {Sprintf("%10s|", "right"), "     right|"},
      {Sprintf("%-10s|", "left"), "left      |"},
      {Sprintf("%5s|", "h\u00e9"), "   h\u00e9|"},
      {Sprintf("%.2s", "h\u00e9llo"), "h\u00e9"},
      {Sprintf("%.5q", "abcdefgh"), R"("abcde")"},
      {Sprintf("%6t|", true), "  true|"},
      {Sprintf("%*d|", 4, 7), "   7|"},
      {Sprintf("%-*d|", 4, 7), "7   |"},
      {Sprintf("%*d|", -4, 7), "7   |"},
      {Sprintf("%.*f", 2, 3.14159), "3.14"},
      {Sprintf("%*d", "x", 7), "%!(BADWIDTH)7"},
      {Sprintf("%.*d", -1, 7), "%!(BADPREC)7"},
      {Sprintf("%[2]d %[1]d", 1, 2), "2 1"},
      {Sprintf("%[3]d", 1, 2), "%!d(BADINDEX)"},
      {Sprintf("%[1]d %d", 5, 6), "5 6"},
      {Sprintf("%[2]*[1]d|", 12, 5), "   12|"},
  });
}

// Format mistakes are reported inside the text, and formatting goes on after them. A wrong verb
// shows type and value, with the width still applied to the value, as in the %5z row. A list
// applies the verb per element, so both strings get their own report. Sprintf treats %w as an
// unknown verb even for an error.
TEST(SprintfTest, Mismatches) {
  Check({
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("%s and %s", "a"), "a and %!s(MISSING)"},
      {Sprintf("hi", 5), "hi%!(EXTRA int=5)"},
      {Sprintf("%d", 1, "x", 2.5), "1%!(EXTRA string=x, float64=2.5)"},
      {Sprintf("%d", "abc"), "%!d(string=abc)"},
      {Sprintf("%s", 5), "%!s(int=5)"},
      {Sprintf("%z", 5), "%!z(int=5)"},
      {Sprintf("%5z", 5), "%!z(int=    5)"},
      {Sprintf("%d", true), "%!d(bool=true)"},
      {Sprintf("%d", 1.5), "%!d(float64=1.5)"},
      {Sprintf("%s", nullptr), "%!s(<nil>)"},
      {Sprintf("%v", nullptr), "<nil>"},
      {Sprintf("%d", Error()), "%!d(<nil>)"},
      {Sprintf("%z", 1500ms), "%!z(time.Duration=1500000000)"},
      {Sprintf("%d", std::vector<std::string>{"a", "b"}), "[%!d(string=a) %!d(string=b)]"},
      {Sprintf("%w", Error::New("boom")), "%!w(*errors.errorString=&{boom})"},
      {Sprintf("100%"), "100%!(NOVERB)"},
      {Sprintf("%!", 1), "%!!(int=1)"},
      {Sprintf("%\u00e9", 1), "%!\u00e9(int=1)"},
  });
}

// Container names come from the static C++ type, so an empty vector still names its element type
// and an empty optional prints *int. An Error instead names the kind it holds, and has no type
// when empty. Optionals and shared pointers both read as pointers.
TEST(SprintfTest, TypeNames) {
  Check({
      {Sprintf("%T", 1), "int"},
      {Sprintf("%T", int64_t{1}), "int64"},
      {Sprintf("%T", uint8_t{1}), "uint8"},
      {Sprintf("%T", 1u), "uint"},
      {Sprintf("%T", 1.0), "float64"},
      {Sprintf("%T", 1.0f), "float32"},
      {Sprintf("%T", "s"), "string"},
      {Sprintf("%T", std::string("s")), "string"},
      {Sprintf("%T", true), "bool"},
      {Sprintf("%T", 5s), "time.Duration"},
      {Sprintf("%T", std::chrono::system_clock::time_point()), "time.Time"},
      {Sprintf("%T", Error::New("x")), "*errors.errorString"},
      {Sprintf("%T", Wrap(Error::New("x"), "ctx")), "*errors.withMessage"},
      {Sprintf("%T", Error()), "<nil>"},
      {Sprintf("%T", nullptr), "<nil>"},
      {Sprintf("%T", std::vector<int>{}), "[]int"},
      {Sprintf("%T", std::map<std::string, std::vector<Host>>{}), "map[string][]model.Host"},
      {Sprintf("%T", Host{}), "model.Host"},
      {Sprintf("%T", std::optional<int>()), "*int"},
      {Sprintf("%T", std::make_shared<Inner>()), "*model.Inner"},
      {Sprintf("%8T|", 1), "     int|"},
  });
}

TEST(SprintfTest, Errors) {
  Error plain = Error::New("connection refused");
  Error wrapped = Wrap(plain, "failed to create new hosts service");
  Error coded(std::make_shared<CodedInfo>());
  Check({
      {Sprintf("%v", plain), "connection refused"},
      {Sprintf("%s", plain), "connection refused"},
      {Sprintf("%+v", plain), "connection refused"},
      {Sprintf("%q", plain), R"("connection refused")"},
      {Sprintf("Error while reading config: %v", wrapped),
       "Error while reading config: failed to create new hosts service: connection refused"},
      {Sprintf("%v", coded), "HostNotActive (code)"},
      {Sprintf("%s", coded), "HostNotActive"},
      {Sprintf("%+v", coded), "HostNotActive: inner\nstack: main.go:10"},
      {Sprintf("%v", Error()), "<nil>"},
      {Sprintf("%#v", plain), R"(&errors.errorString{s:"connection refused"})"},
      {Sprintf("%v", std::vector<Error>{plain, Error()}), "[connection refused <nil>]"},
  });
}

// Precisions past the digits a double holds print the exact decimal value;
// the text is longer than any fixed scratch buffer.
TEST(SprintfTest, FloatsAtAnyPrecision) {
  // The double nearest to 1e300 is this integer, not a power of ten, so a 1 followed by zeros
  // would be the wrong expectation.
  const std::string e300 =
      "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375"
      "0804478640437044438328838781769425232353604305756447921847867069828483872009265758037378302"
      "3379478809005936895323497079994508111903896764088007465274278014249457925878882005684283811"
      "5669472196386865459400540160";
  ASSERT_EQ(e300.size(), 301u);
  // %.70g drops trailing zeros, so 0.1 ends after its 55 significant digits, whereas %f, %e and %x
  // fill up to the precision. In the last row 1.0 takes 3 of 320 columns, leaving 317 spaces.
  Check({
      {Sprintf("%.300f", 1e300), e300 + "." + std::string(300, '0')},
      {Sprintf("%.40f", 0.1), "0.1000000000000000055511151231257827021182"},
      {Sprintf("%.20f", -1e22), "-10000000000000000000000.00000000000000000000"},
      {Sprintf("%.60e", 1.0 / 3),
       "3.333333333333333148296162562473909929394721984863281250000000e-01"},
      {Sprintf("%.70g", 0.1), "0.1000000000000000055511151231257827021181583404541015625"},
      {Sprintf("%.600x", 1.0), "0x1." + std::string(600, '0') + "p+00"},
      {Sprintf("%320.1f|", 1.0), std::string(317, ' ') + "1.0|"},
  });
}

TEST(SprintfTest, DurationsAndTimes) {
  using std::chrono::system_clock;
  const auto t = system_clock::time_point(std::chrono::seconds(1136214245));  // 2006-01-02 15:04:05
  // Durations keep zero units below the largest one, as in 2h0m0s, and %d gives nanoseconds
  // whatever the chrono unit. Time fractions lose trailing zeros, .12 for 120ms, and vanish when
  // zero. One nanosecond before the epoch must round down to the previous second; truncating
  // toward zero would land in 1970.
  Check({
      {Sprintf("%v", 1600ms), "1.6s"},
      {Sprintf("%s", 5min), "5m0s"},
      {Sprintf("%v", std::chrono::nanoseconds(1500)), "1.5\u00b5s"},
      {Sprintf("%v", -90s), "-1m30s"},
      {Sprintf("%d", 2s), "2000000000"},
      {Sprintf("%q", 2s), R"("2s")"},
      {Sprintf("%8v|", 2s), "      2s|"},
      {Sprintf("%#v", 2s), "2000000000"},
      {Sprintf("%v", std::vector<std::chrono::seconds>{1s, 2h}), "[1s 2h0m0s]"},
      {Sprintf("%v", t), "2006-01-02 15:04:05 +0000 UTC"},
      {Sprintf("%v", t + 123456789ns), "2006-01-02 15:04:05.123456789 +0000 UTC"},
      {Sprintf("%v", t + 120ms), "2006-01-02 15:04:05.12 +0000 UTC"},
      {Sprintf("%v", system_clock::time_point()), "1970-01-01 00:00:00 +0000 UTC"},
      {Sprintf("%v", system_clock::time_point() - 1ns), "1969-12-31 23:59:59.999999999 +0000 UTC"},
      {Sprintf("%v", system_clock::time_point(std::chrono::seconds(951782400))),
       "2000-02-29 00:00:00 +0000 UTC"},
      {Sprintf("%#v", t + 7ns), "time.Date(2006, time.January, 2, 15, 4, 5, 7, time.UTC)"},
  });
}

TEST(SprintfTest, Collections) {
  std::map<std::string, int> m{{"b", 2}, {"a", 1}, {"c", 3}};
  // An unordered_map iterates in unspecified order, so the formatter has to sort. The keys must
  // come out numerically as -2, 3, 10; sorted as text, 10 would precede 3.
  std::unordered_map<int, std::string> um{{10, "x"}, {-2, "y"}, {3, "z"}};
  int values[] = {4, 5};
  // Verb, flags and width go to the elements, not the brackets: %3d pads both numbers to three
  // columns. Under %#v unsigned elements turn to hex, 255 becoming 0xff, while ints stay decimal.
  Check({
      {Sprintf("%v", std::vector<std::string>{"a", "b", "c"}), "[a b c]"},
      {Sprintf("%q", std::vector<std::string>{"a", "b"}), R"(["a" "b"])"},
      {Sprintf("%v", std::vector<int>{}), "[]"},
      {Sprintf("%3d", std::vector<int>{1, 2}), "[  1   2]"},
      {Sprintf("%v", std::span<const int>(values)), "[4 5]"},
      {Sprintf("%v", std::array<double, 2>{0.5, 2}), "[0.5 2]"},
      {Sprintf("%v", std::vector<std::vector<int>>{{1}, {2, 3}}), "[[1] [2 3]]"},
      {Sprintf("%v", m), "map[a:1 b:2 c:3]"},
      {Sprintf("%v", um), "map[-2:y 3:z 10:x]"},
      {Sprintf("%v", std::map<bool, int>{{true, 1}, {false, 0}}), "map[false:0 true:1]"},
      {Sprintf("%#v", m), R"(map[string]int{"a":1, "b":2, "c":3})"},
      {Sprintf("%#v", std::vector<std::string>{"a", "b"}), R"([]string{"a", "b"})"},
      {Sprintf("%#v", std::vector<unsigned>{1, 255}), "[]uint{0x1, 0xff}"},
  });
}

TEST(SprintfTest, PointersAndOptionals) {
  std::optional<int> none;
  std::optional<int> seven = 7;
  int* null_int = nullptr;
  int five = 5;
  const char* null_text = nullptr;
  auto inner = std::make_shared<Inner>(Inner{1, "x"});
  std::shared_ptr<Inner> no_inner;
  // Pointers to ints print the value, 5 for five, while a shared pointer to a record adds an
  // ampersand. A null pointer is nil under %v, but %s reports a mismatch with its type.
  Check({
      {Sprintf("%v", none), "<nil>"},
      {Sprintf("%v", seven), "7"},
      {Sprintf("%v", null_int), "<nil>"},
      {Sprintf("%v", &five), "5"},
      {Sprintf("%s", null_int), "%!s(*int=<nil>)"},
      {Sprintf("%#v", null_int), "(*int)(nil)"},
      {Sprintf("%v", null_text), "<nil>"},
      {Sprintf("%v", inner), "&{1 x}"},
      {Sprintf("%+v", inner), "&{A:1 B:x}"},
      {Sprintf("%v", no_inner), "<nil>"},
      {Sprintf("%v", std::vector<std::optional<int>>{1, std::nullopt}), "[1 <nil>]"},
  });
}

TEST(SprintfTest, Records) {
  Host h;
  h.Address = "10.0.0.1";
  h.Port = 443;
  h.Id = Inner{7, "esx"};
  h.Tags = {"a", "b"};
  // Copied before VCenter and Last are set, so h keeps both empty and the pair covers nil and
  // filled output.
  Host with_vc = h;
  with_vc.VCenter = "vc.local";
  with_vc.Last = Error::New("timeout");
  // The verb and its flags reach into nested records, so %+v also names the fields of Id, and %d
  // fails on the string B alone. Under %#v empty members show their type, as in (*string)(nil).
  Check({
      {Sprintf("%v", h), "{10.0.0.1 443 <nil> {7 esx} [a b] <nil> https://10.0.0.1:443}"},
      {Sprintf("%+v", h),
       "{Address:10.0.0.1 Port:443 VCenter:<nil> Id:{A:7 B:esx} Tags:[a b] Last:<nil> "
       "Url:https://10.0.0.1:443}"},
      {Sprintf("%+v", with_vc),
       "{Address:10.0.0.1 Port:443 VCenter:vc.local Id:{A:7 B:esx} Tags:[a b] Last:timeout "
       "Url:https://10.0.0.1:443}"},
      {Sprintf("%#v", Inner{7, "esx"}), R"(model.Inner{A:7, B:"esx"})"},
      {Sprintf("%#v", h),
       R"(model.Host{Address:"10.0.0.1", Port:443, VCenter:(*string)(nil), )"
       R"(Id:model.Inner{A:7, B:"esx"}, Tags:[]string{"a", "b"}, Last:error(nil), )"
       R"(Url:"https://10.0.0.1:443"})"},
      {Sprintf("%d", Inner{7, "esx"}), "{7 %!d(string=esx)}"},
      {Sprintf("%v", std::vector<Inner>{{1, "a"}, {2, "b"}}), "[{1 a} {2 b}]"},
      {Sprintf("%+v", std::map<std::string, Inner>{{"k", {1, "a"}}}), "map[k:{A:1 B:a}]"},
      {Sprintf("extra", Inner{1, "a"}), "extra%!(EXTRA model.Inner={1 a})"},
  });
}

TEST(ErrorfTest, FormatsAndWraps) {
  Error cause = Error::New("no route to host");
  Error plain = Errorf("host %s unreachable after %d tries", "esx1", 3);
  EXPECT_EQ(plain.Text(), "host esx1 unreachable after 3 tries");
  EXPECT_EQ(plain.TypeName(), "*errors.errorString");
  EXPECT_FALSE(plain.Cause());

  Error wrapped = Errorf("fatal error: %w", cause);
  EXPECT_EQ(wrapped.Text(), "fatal error: no route to host");
  EXPECT_EQ(wrapped.TypeName(), "*fmt.wrapError");
  // Is has to find the original through the wrapper; matching text alone would not prove the link.
  EXPECT_TRUE(wrapped.Is(cause));

  // %v formats the cause but does not wrap it.
  EXPECT_FALSE(Errorf("fatal error: %v", cause).Is(cause));
  // %w needs a non-empty Error: an int or an empty Error yields the mismatch report in the text
  // instead.
  EXPECT_EQ(Errorf("bad %w", 5).Text(), "bad %!w(int=5)");
  EXPECT_EQ(Errorf("bad %w", Error()).Text(), "bad %!w(<nil>)");
}

}  // namespace
}  // namespace vmwp::runtime
