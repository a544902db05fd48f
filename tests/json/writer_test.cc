/*
 * Checks the low-level JSON writer: string quoting, number formatting, and the commas and line
 * breaks between values. A Writer appends to the string it is given and keeps a failure in
 * error(), to be looked at after the calls.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vmwp::json {
namespace {

std::string Quoted(std::string_view s) {
  std::string out;
  AppendQuoted(&out, s);
  return out;
}

TEST(WriterTest, EscapesLikeTheAgentCoreExpects) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Valid multi-byte characters pass through unescaped, except U+2028 and U+2029. In "\xe2\x82x"
  // the x cuts a three-byte sequence short, so its two bytes give two replacements and the x
  // survives.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad\xff", R"("bad\ufffd")"},
      // each byte of a broken sequence is replaced on its own
      {"\xe2\x82x", R"("\ufffd\ufffdx")"},
      // surrogate halves and overlong forms are not valid UTF-8
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in), c.want) << c.in;
}

TEST(WriterTest, NumbersInShortestForm) {
  struct Case {
    double v;
    std::string want;
  };
  // Plain digits are used up to 1e20 and down to 0.000001; 1e21 and 1e-7 switch to an exponent,
  // written without zero padding.
  const Case cases[] = {{0, "0"},
                        {1.5, "1.5"},
                        {-2, "-2"},
                        {0.1, "0.1"},
                        {1e20, "100000000000000000000"},
                        {1e21, "1e+21"},
                        {1e-7, "1e-7"},
                        {0.000001, "0.000001"},
                        {123456789.125, "123456789.125"}};
  for (const auto& c : cases) {
    std::string out;
    Writer w(&out);
    w.Double(c.v);
    EXPECT_EQ(out, c.want) << c.v;
  }
  std::string out;
  Writer w(&out);
  // Widened to double, 0.1f would print as 0.10000000149011612, so the shortest form must be found
  // at float precision.
  w.Float(0.1f);
  EXPECT_EQ(out, "0.1");
}

TEST(WriterTest, NonFiniteNumbersFail) {
  std::string out;
  Writer w(&out);
  w.Double(std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(w.error());
  EXPECT_EQ(w.error().Text(), "json: unsupported value: NaN");
}

TEST(WriterTest, CompactAndIndentedLayouts) {
  // The same calls feed both layouts, so only the indent given to the constructor differs. The
  // caller never writes a comma, and an empty object stays {} even when indented.
  auto build = [](Writer& w) {
    w.BeginObject();
    w.Key("a");
    w.Int(1);
    w.Key("b");
    w.BeginArray();
    w.String("x");
    w.Bool(true);
    w.EndArray();
    w.Key("e");
    w.BeginObject();
    w.EndObject();
    w.Key("n");
    w.Null();
    w.EndObject();
  };
  std::string compact;
  Writer c(&compact);
  build(c);
  EXPECT_EQ(compact, R"({"a":1,"b":["x",true],"e":{},"n":null})");
  std::string indented;
  Writer i(&indented, "   ");
  build(i);
  EXPECT_EQ(indented,
            "{\n   \"a\": 1,\n   \"b\": [\n      \"x\",\n      true\n   ],\n   \"e\": {},\n"
            "   \"n\": null\n}");
}

}  // namespace
}  // namespace vmwp::json
