#include "runtime/error.h"

#include <gtest/gtest.h>

namespace vmwp::runtime {
namespace {

TEST(ErrorTest, EmptyErrorIsSuccess) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Text(), "");
  EXPECT_FALSE(Wrap(e, "context"));
}

TEST(ErrorTest, WrapReadsContextColonCause) {
  Error cause = Error::New("no hosts found on DC");
  Error wrapped = Wrap(cause, "failed to create new hosts service");
  EXPECT_EQ(wrapped.Text(), "failed to create new hosts service: no hosts found on DC");
  EXPECT_TRUE(wrapped.Is(cause));
  EXPECT_FALSE(cause.Is(wrapped));
  EXPECT_EQ(wrapped.Cause().Text(), "no hosts found on DC");
}

struct CodedInfo : ErrorInfo {
  std::string Text() const override { return "code"; }
};

TEST(ErrorTest, AsFindsKindAlongChain) {
  Error coded(std::make_shared<CodedInfo>());
  Error wrapped = Wrap(Wrap(coded, "inner"), "outer");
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

}  // namespace
}  // namespace vmwp::runtime
