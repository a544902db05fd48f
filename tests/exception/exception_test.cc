/*
 * Tests the coded errors made by New and NewWithData: their text, the accessors for code, inner
 * error and data, and the printed forms. The trace tests build their error through
 * FailingOperation, whose name they then look for among the frames. Detailed(false) is expected to
 * show one frame and Detailed(true) the whole stack, with an inner coded error written out in the
 * same layout below the outer one.
 */
#include "exception/exception.h"

#include <gtest/gtest.h>

#include "runtime/sprintf.h"

namespace vmwp::exception {
namespace {

// Must not be inlined: merged into a test body it could lose its own frame, and the search for its
// name in the trace would fail.
[[gnu::noinline]] runtime::Error FailingOperation(runtime::Error inner) {
  return New("JSONFileNotFound", std::move(inner));
}

TEST(ExceptionTest, CodeIsTextAndInnerIsCause) {
  runtime::Error inner = runtime::Error::New("open x: no such file or directory");
  runtime::Error e = FailingOperation(inner);
  EXPECT_EQ(e.Text(), "JSONFileNotFound");
  EXPECT_EQ(GetErrorCode(e), "JSONFileNotFound");
  EXPECT_TRUE(GetInnerError(e).Is(inner));
  // Matching goes through the coded error to its cause, so callers can test for the original error
  // without unwrapping.
  EXPECT_TRUE(e.Is(inner));
  EXPECT_TRUE(GetData(e).empty());
  EXPECT_EQ(e.TypeName(), "*exception.exceptionImpl");
}

TEST(ExceptionTest, AccessorsLookThroughWrappers) {
  runtime::Error e = runtime::Wrap(New("JSONBlankString"), "reading hosts");
  EXPECT_EQ(e.Text(), "reading hosts: JSONBlankString");
  EXPECT_EQ(GetErrorCode(e), "JSONBlankString");
  EXPECT_EQ(GetErrorCode(runtime::Error::New("plain")), "");
  // The coded error was made without a cause. The error that Wrap put around it must not be
  // mistaken for one, so the result is empty.
  EXPECT_FALSE(GetInnerError(e));
}

TEST(ExceptionTest, DetailedFormStartsAtCaller) {
  runtime::Error e = FailingOperation(runtime::Error::New("disk gone"));
  std::string v = e.Detailed(false);
  // code, then one frame: two tabs + function, a tab + file:line, then inner.
  ASSERT_EQ(v.rfind("JSONFileNotFound\n\t\t", 0), 0u) << v;
  EXPECT_NE(v.find("FailingOperation"), std::string::npos) << v;
  EXPECT_NE(v.find("\n\t"), std::string::npos);
  // Compares the last 10 characters. The prefix asserted above is 19 long, so the subtraction
  // cannot wrap below zero.
  EXPECT_EQ(v.substr(v.size() - std::string("disk gone\n").size()), "disk gone\n") << v;
  // One frame: exactly two "\t\t" openings would mean two frames.
  EXPECT_EQ(v.find("\t\t", v.find("\t\t") + 2), std::string::npos) << v;
#ifdef VMWP_EXPECT_LINES
  EXPECT_NE(v.find("exception_test.cc:"), std::string::npos) << v;
#endif
}

TEST(ExceptionTest, PlusFormWritesAllFramesAndNestedInner) {
  // Three levels: a plain error inside a coded one, which FailingOperation puts inside another.
  runtime::Error inner = New("JSONFailedToDeserialize", runtime::Error::New("bad token"));
  runtime::Error e = FailingOperation(inner);
  std::string plain = e.Detailed(false);
  std::string plus = e.Detailed(true);
  EXPECT_GT(plus.size(), plain.size());
  // The test's own caller frames (gtest) appear only in the full form.
  EXPECT_NE(plus.find("testing::"), std::string::npos) << plus;
  EXPECT_EQ(plain.find("testing::"), std::string::npos) << plain;
  size_t at = plus.find("JSONFailedToDeserialize\n\t\t");
  ASSERT_NE(at, std::string::npos) << plus;
  // Two line ends are expected, one closing the innermost text and one closing the level around
  // it.
  EXPECT_NE(plus.find("bad token\n\n", at), std::string::npos) << plus;
}

TEST(ExceptionTest, DataWrittenAsMapLine) {
  runtime::Error e = NewWithData("HostNotFoundError", {}, {{"host", "10.0.0.1"}, {"attempt", "2"}});
  std::string v = e.Detailed(false);
  // The pairs were given host first but are expected attempt first, so the map line has to be in
  // key order.
  EXPECT_EQ(v.rfind("HostNotFoundError\n\tdata-map[attempt:2 host:10.0.0.1]\n\t\t", 0), 0u) << v;
  EXPECT_EQ(GetData(e).at("host"), "10.0.0.1");
}

// %s writes the code and a line end; %v is the detailed form, also inside a
// wrapping text; every other verb writes nothing, widths included.
TEST(ExceptionTest, FormattingVerbs) {
  const runtime::Error e = New("HostNotFoundError");
  // Taken from the same error object that is formatted below, so both sides show the same frames.
  const std::string detailed = e.Detailed(false);
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {runtime::Sprintf("[%s]", e), "[HostNotFoundError\n]"},
      {runtime::Sprintf("[%20s]", e), "[HostNotFoundError\n]"},
      {runtime::Sprintf("[%q|%x|%d]", e, e, e), "[||]"},
      {runtime::Sprintf("[%v]", e), "[" + detailed + "]"},
      {runtime::Sprintf("[%+v]", e), "[" + e.Detailed(true) + "]"},
      {runtime::Errorf("read: %w", e).Text(), "read: " + detailed},
      {runtime::Sprintf("%s", runtime::Wrap(e, "read")), "read: HostNotFoundError"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(runtime::Sprintf("%T", e), "*exception.exceptionImpl");
}

}  // namespace
}  // namespace vmwp::exception
