/*
 * Checks how ChannelSocketPath turns a channel name into a socket path, or refuses it with an
 * error.
 */
#include "netutil/channel.h"

#include <gtest/gtest.h>

namespace vmwp::netutil {
namespace {

TEST(ChannelSocketPathTest, PipeNamesMapToTmpOthersArePaths) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(\\.\pipe\VmwareToCore)", "/tmp/VmwareToCore"},
      {R"(\\.\pipe\decipher-service-channel)", "/tmp/decipher-service-channel"},
      {"/run/agent/core.sock", "/run/agent/core.sock"},
      {"relative.sock", "relative.sock"},
      {R"(\\.\PIPE\upper)", R"(\\.\PIPE\upper)"},
  };
  for (const auto& [name, path] : cases) {
    auto got = ChannelSocketPath(name);
    ASSERT_TRUE(got.ok()) << name << ": " << got.error().Text();
    EXPECT_EQ(*got, path);
  }
}

TEST(ChannelSocketPathTest, NamesThatWouldLeaveTmpAreRefused) {
  // The length 3 keeps the NUL inside the last name; without it the string would end at "a", a
  // plain relative name.
  for (std::string bad :
       {std::string(""), std::string(R"(\\.\pipe\)"), std::string(R"(\\.\pipe\..)"),
        std::string(R"(\\.\pipe\.)"), std::string(R"(\\.\pipe\../etc/x)"),
        std::string(R"(\\.\pipe\a/b)"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(ChannelSocketPath(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace vmwp::netutil
