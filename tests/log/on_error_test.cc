/*
 * Checks that OnError turns an error into one ERROR line of the process logger, and writes nothing
 * for an empty error or one below the configured level. Each test sets up that shared logger with
 * Update, then swaps in a CaptureWriter to read the lines back.
 */
#include "log/on_error.h"

#include <gtest/gtest.h>

#include "logger/capture_writer.h"
#include "logger/registry.h"

namespace vmwp::log {
namespace {

TEST(OnError, LogsTheTextAtErrorLevelWithEmptyIdAndCode) {
  logger::Config c;  // the process logger
  c.Destination = logger::kDiscard;
  c.ServiceName = "SVC";
  auto [log, err] = logger::Update(c);
  ASSERT_TRUE(err.ok()) << err.Text();
  auto out = std::make_shared<logger::testing::CaptureWriter>();
  log->SetWriter(out);

  OnError(runtime::Error());  // nothing to report
  // clang-format off
  OnError(runtime::Wrap(runtime::Error::New("100% gone"), "destroy view")); const int line = __LINE__;
  // clang-format on

  auto w = out->Writes();
  ASSERT_EQ(w.size(), 1u);
  // "<time> <host> SVC  log/on_error_test.cc:N: ERROR   destroy view: 100% gone"
  const std::string want =
      " SVC  log/on_error_test.cc:" + std::to_string(line) + ": ERROR   destroy view: 100% gone\n";
  // Only the tail is compared, as time and host vary. The % arrives intact, so the text was not
  // taken as a format.
  EXPECT_TRUE(w[0].ends_with(want)) << w[0];
}

TEST(OnError, RespectsTheLevel) {
  logger::Config c;
  c.Destination = logger::kDiscard;
  c.LogLevel = logger::kFatal;
  auto [log, err] = logger::Update(c);
  ASSERT_TRUE(err.ok());
  auto out = std::make_shared<logger::testing::CaptureWriter>();
  log->SetWriter(out);
  OnError(runtime::Error::New("x"));
  EXPECT_TRUE(out->Writes().empty());
}

}  // namespace
}  // namespace vmwp::log
