/*
 * Covers errors as chains, where each Wrap puts a context in front of a cause that stays reachable
 * through Is, As and Cause, and Result, which holds a value or such an error and ends the process
 * when the value of a failed one is read.
 */
#include "runtime/error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vmwp::runtime {
namespace {

TEST(ErrorTest, EmptyErrorIsSuccess) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Text(), "");
  // Wrapping success stays success, so a caller can wrap without testing first.
  EXPECT_FALSE(Wrap(e, "context"));
}

TEST(ErrorTest, WrapReadsContextColonCause) {
  Error cause = Error::New("no hosts found on DC");
  Error wrapped = Wrap(cause, "failed to create new hosts service");
  EXPECT_EQ(wrapped.Text(), "failed to create new hosts service: no hosts found on DC");
  EXPECT_TRUE(wrapped.Is(cause));
  // The search goes from the wrapper to its cause, not back.
  EXPECT_FALSE(cause.Is(wrapped));
  EXPECT_EQ(wrapped.Cause().Text(), "no hosts found on DC");
}

struct CodedInfo : ErrorInfo {
  std::string Text() const override { return "code"; }
};

TEST(ErrorTest, AsFindsKindAlongChain) {
  Error coded(std::make_shared<CodedInfo>());
  Error wrapped = Wrap(Wrap(coded, "inner"), "outer");
  // The kind sits two wraps deep, so As has to walk the chain.
  EXPECT_NE(wrapped.As<CodedInfo>(), nullptr);
  EXPECT_EQ(Error::New("x").As<CodedInfo>(), nullptr);
  EXPECT_EQ(wrapped.Text(), "outer: inner: code");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> ok = 7;
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 7);
  Result<int> bad = Error::New("bad");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "bad");
}

// Every accessor of the value stops the process with the error's text.
TEST(ResultDeathTest, ValueOfAnErrorAbortsWithItsText) {
  // This style runs the test binary afresh for each death check instead of continuing in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<std::string> bad = Wrap(Error::New("no such host"), "dialing");
  // A const view, to reach the const accessors as well.
  const Result<std::string>& view = bad;
  EXPECT_DEATH(bad.value(), "value of a failed Result: dialing: no such host");
  EXPECT_DEATH(view.value(), "dialing: no such host");
  EXPECT_DEATH((void)bad->size(), "dialing: no such host");
  EXPECT_DEATH((void)*view, "dialing: no such host");
  // The move happens in the child process; bad is untouched here.
  EXPECT_DEATH((void)std::move(bad).value(), "dialing: no such host");
}

}  // namespace
}  // namespace vmwp::runtime
