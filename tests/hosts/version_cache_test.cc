#include "hosts/version_cache.h"

#include <gtest/gtest.h>

namespace vmwp::hosts {
namespace {

using namespace std::chrono_literals;

// A version is asked once per ten minutes, a failure once per 30 s; each
// host on its own.
TEST(VersionCache, KeepsVersionsLongAndFailuresShort) {
  auto now = std::chrono::steady_clock::time_point{};
  VersionCache cache([&] { return now; });
  int asked = 0;
  runtime::Result<std::string> answer = std::string("8.0.3.0");
  auto check = [&] {
    ++asked;
    return answer;
  };
  struct Step {
    std::chrono::seconds advance;
    std::string address;
    bool fails;  // what the host answers if asked
    int wantAsked;
    std::string want;  // the version, or the start of the error
  };
  const Step steps[] = {
      {0s, "10.0.0.1", false, 1, "8.0.3.0"},
      {599s, "10.0.0.1", true, 1, "8.0.3.0"},  // kept, however the host would answer now
      {0s, "10.0.0.2", false, 2, "8.0.3.0"},   // another host is asked
      {1s, "10.0.0.1", true, 3, "timed out"},  // ten minutes: asked again, fails
      {29s, "10.0.0.1", false, 3, "timed out (the last check, 29s ago"},
      {1s, "10.0.0.1", false, 4, "8.0.3.0"},  // 30 s after the failure: asked again
  };
  for (const Step& s : steps) {
    now += s.advance;
    answer = s.fails ? runtime::Result<std::string>(runtime::Error::New("timed out"))
                     : runtime::Result<std::string>(std::string("8.0.3.0"));
    auto got = cache.Get(s.address, check);
    EXPECT_EQ(asked, s.wantAsked) << s.address << " +" << s.advance.count();
    const std::string text = got.ok() ? *got : got.error().Text();
    EXPECT_EQ(text.rfind(s.want, 0), 0u) << text;
  }
}

}  // namespace
}  // namespace vmwp::hosts
