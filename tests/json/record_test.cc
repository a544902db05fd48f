/*
 * Checks how C++ structs are written to and read from JSON through field tables. Each record
 * struct has a static JsonRecord() that pairs JSON keys with member pointers, and Marshal,
 * EncodeTo and Unmarshal work from those tables. Write tests compare whole output strings, so key
 * order, omission and escaping are all pinned. Several read tests start from a filled struct to
 * show what the input changes and what it leaves alone. Unmarshal and EncodeTo return an error
 * that tests true on failure, hence ASSERT_FALSE around calls that must succeed.
 */
#include "json/record.h"

#include <gtest/gtest.h>

namespace vmwp::json {
namespace {

using TP = std::chrono::system_clock::time_point;

struct Inner {
  std::string Name;
  int Count = 0;
  static const Record<Inner>& JsonRecord() {
    // Built once, on the first call, and shared by reference afterwards. The order of the fields
    // here is the order of the keys in the output.
    static const Record<Inner> r(Field("name", &Inner::Name), Field("count", &Inner::Count));
    return r;
  }
};

struct Base {
  std::string ID;
  static const Record<Base>& JsonRecord() {
    static const Record<Base> r(Field("id", &Base::ID));
    return r;
  }
};

// Covers the kinds of value a record can hold. OptOmit and OptNull, like Plain and NilList, share
// a type and differ only in their flag, so a difference in output comes from the flag.
struct Sample {
  Base base;
  std::string Text;
  int64_t Num = 0;
  bool Flag = false;
  double Ratio = 0;
  uint8_t Small = 0;
  std::optional<Inner> OptOmit;
  std::optional<Inner> OptNull;
  std::shared_ptr<Inner> Ptr;
  Inner Embedded;
  std::vector<std::string> List;
  std::vector<int> Plain;
  std::vector<int> NilList;
  std::map<std::string, int> Map;
  Time When;
  // The braces give the 1970 epoch, while a default Time is year 1; the empty record shows both.
  TP At{};

  static const Record<Sample>& JsonRecord() {
    // Inline puts the keys of Base straight into the outer object, with no "base" key. kOmitEmpty
    // drops the key of an empty value, kNullIfEmpty writes null for it, and without a flag an
    // empty list is written as [].
    static const Record<Sample> r(
        Inline(&Sample::base), Field("text", &Sample::Text, kOmitEmpty),
        Field("num", &Sample::Num, kOmitEmpty), Field("flag", &Sample::Flag, kOmitEmpty),
        Field("ratio", &Sample::Ratio, kOmitEmpty), Field("small", &Sample::Small),
        Field("optOmit", &Sample::OptOmit, kOmitEmpty), Field("optNull", &Sample::OptNull),
        Field("ptr", &Sample::Ptr, kOmitEmpty), Field("embedded", &Sample::Embedded, kOmitEmpty),
        Field("list", &Sample::List, kOmitEmpty), Field("plain", &Sample::Plain),
        Field("nilList", &Sample::NilList, kNullIfEmpty), Field("map", &Sample::Map),
        Field("when", &Sample::When, kOmitEmpty), Field("at", &Sample::At));
    return r;
  }
};

TP At(int64_t secs, int64_t nanos) {
  // The clock's tick differs between platforms, so the nanosecond sum needs an explicit cast to
  // fit the time point.
  return TP(std::chrono::duration_cast<TP::duration>(std::chrono::seconds(secs) +
                                                     std::chrono::nanoseconds(nanos)));
}

TEST(RecordWriteTest, EmptyRecordOmitsEmptiesAndKeepsEmbeddedAndTimes) {
  // Embedded and When carry kOmitEmpty and still appear: neither a nested struct nor a zero Time
  // counts as empty.
  auto out = Marshal(Sample{});
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_EQ(*out, R"({"id":"","small":0,"optNull":null,"embedded":{"name":"","count":0},)"
                  R"("plain":[],"nilList":null,"map":{},"when":"0001-01-01T00:00:00Z",)"
                  R"("at":"1970-01-01T00:00:00Z"})");
}

TEST(RecordWriteTest, FilledRecordInFieldOrderWithSortedMapKeys) {
  Sample s;
  s.base.ID = "h-1";
  s.Text = "<vm & co>";
  s.Num = -3;
  s.Flag = true;
  s.Ratio = 0.25;
  // Above 127, so it would show if the byte were written as a signed number or a character.
  s.Small = 200;
  s.OptOmit = Inner{"o", 1};
  s.OptNull = Inner{"n", 2};
  s.Ptr = std::make_shared<Inner>(Inner{"p", 3});
  s.List = {"a"};
  s.NilList = {7};
  // Keys sort by byte value, so "Mid" comes before "alpha": capitals precede small letters.
  s.Map = {{"zeta", 1}, {"alpha", 2}, {"Mid", 3}};
  s.When = At(1715000000, 123000000);
  s.At = At(1715000000, 0);
  auto out = Marshal(s);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*out,
            R"({"id":"h-1","text":"\u003cvm \u0026 co\u003e","num":-3,"flag":true,"ratio":0.25,)"
            R"("small":200,"optOmit":{"name":"o","count":1},"optNull":{"name":"n","count":2},)"
            R"("ptr":{"name":"p","count":3},"embedded":{"name":"","count":0},"list":["a"],)"
            R"("plain":[],"nilList":[7],"map":{"Mid":3,"alpha":2,"zeta":1},)"
            R"("when":"2024-05-06T12:53:20.123Z","at":"2024-05-06T12:53:20Z"})");

  // Sample has no operator==, so the round trip is compared as text.
  Sample back;
  ASSERT_FALSE(Unmarshal(*out, back));
  auto again = Marshal(back);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *out);
}

TEST(RecordReadTest, KeysMatchIgnoringCaseUnknownIgnoredRestKept) {
  Sample s;
  s.Text = "keep";
  s.Small = 9;
  // Reading stops after the first value, so the trailing text is no error.
  ASSERT_FALSE(Unmarshal(R"({"ID":"x","NUM":5,"Flag":true,"unknown":{"a":[1]},
                             "Embedded":{"NAME":"e"},"map":{"k":1}} trailing garbage)",
                         s));
  EXPECT_EQ(s.base.ID, "x");
  EXPECT_EQ(s.Num, 5);
  EXPECT_TRUE(s.Flag);
  EXPECT_EQ(s.Embedded.Name, "e");
  EXPECT_EQ(s.Text, "keep");  // no key: untouched
  EXPECT_EQ(s.Small, 9);
  EXPECT_EQ(s.Map.at("k"), 1);
}

struct TwoSpellings {
  std::string Lower;
  std::string Upper;
  static const Record<TwoSpellings>& JsonRecord() {
    static const Record<TwoSpellings> r(Field("name", &TwoSpellings::Lower),
                                        Field("Name", &TwoSpellings::Upper));
    return r;
  }
};

TEST(RecordReadTest, ExactKeyWinsOverCaseFold) {
  TwoSpellings t;
  // "NAME" has no exact match, so it falls to Lower, declared first, and replaces the "L" stored
  // just before.
  ASSERT_FALSE(Unmarshal(R"({"Name":"U","name":"L","NAME":"F"})", t));
  EXPECT_EQ(t.Upper, "U");
  EXPECT_EQ(t.Lower, "F");  // folded key goes to the first field that matches
}

TEST(RecordReadTest, NullEmptiesOptionalsAndListsButLeavesPlainValues) {
  Sample s;
  s.Text = "t";
  s.Num = 4;
  s.OptNull = Inner{};
  s.Ptr = std::make_shared<Inner>();
  s.List = {"a"};
  s.Map = {{"k", 1}};
  // null resets an optional, a shared pointer, a list and a map, but leaves a string or number as
  // it was. For "when" it only has to be accepted.
  ASSERT_FALSE(Unmarshal(
      R"({"text":null,"num":null,"optNull":null,"ptr":null,"list":null,"map":null,"when":null})",
      s));
  EXPECT_EQ(s.Text, "t");
  EXPECT_EQ(s.Num, 4);
  EXPECT_FALSE(s.OptNull);
  EXPECT_FALSE(s.Ptr);
  EXPECT_TRUE(s.List.empty());
  EXPECT_TRUE(s.Map.empty());

  std::optional<Sample> top = Sample{};
  ASSERT_FALSE(Unmarshal("null", top));
  EXPECT_FALSE(top);
}

TEST(RecordReadTest, WrongTypesFailWithFieldPath) {
  struct Case {
    std::string in;
    std::string want;
  };
  // 256 and -1 lie just outside the uint8 range of 0 to 255. Nested fields are named by a dotted
  // path, and a mismatch at the top level has no field to name.
  const Case cases[] = {
      {R"({"text":1})", "json: cannot unmarshal number 1 into field text of type string"},
      {R"({"num":1.5})", "json: cannot unmarshal number 1.5 into field num of type int64"},
      {R"({"small":256})", "json: cannot unmarshal number 256 into field small of type uint8"},
      {R"({"small":-1})", "json: cannot unmarshal number -1 into field small of type uint8"},
      {R"({"flag":"true"})", "json: cannot unmarshal string into field flag of type bool"},
      {R"({"embedded":{"count":"x"}})",
       "json: cannot unmarshal string into field embedded.count of type int32"},
      {R"({"list":{}})", "json: cannot unmarshal object into field list of type array"},
      {R"([1])", "json: cannot unmarshal array into value of type object"},
  };
  for (const auto& c : cases) {
    // A fresh target for each case, so nothing read before a failure carries over.
    Sample s;
    runtime::Error err = Unmarshal(c.in, s);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Text(), c.want);
  }
  // Only failure matters here, not the wording: a malformed time, empty input, and input cut off
  // after a key.
  Sample s;
  EXPECT_TRUE(Unmarshal(R"({"when":"yesterday"})", s));
  EXPECT_TRUE(Unmarshal("", s));
  EXPECT_TRUE(Unmarshal(R"({"text":)", s));
}

TEST(RecordWriteTest, IndentedWhole) {
  std::string out;
  ASSERT_FALSE(EncodeTo(&out, Inner{"a", 1}, "   "));
  EXPECT_EQ(out, "{\n   \"name\": \"a\",\n   \"count\": 1\n}");
}

}  // namespace
}  // namespace vmwp::json
