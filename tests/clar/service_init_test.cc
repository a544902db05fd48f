#include "clar/service_init.h"

#include <gtest/gtest.h>

namespace vmwp::clar {
namespace {

struct Case {
  std::vector<std::string> args;
  std::string config, log, exe;
};

TEST(ServiceInitTest, TakesPresentNonEmptyArguments) {
  const Case cases[] = {
      {{}, "cfg.json", "default.log", ""},
      {{"/opt/p/plugin"}, "cfg.json", "default.log", "/opt/p"},
      {{"plugin", "my.json"}, "my.json", "default.log", "."},
      {{"./bin/plugin", "my.json", "/var/log/p.log"}, "my.json", "/var/log/p.log", "./bin"},
      // An empty argument keeps the default here; the run operation has
      // already copied it over the default when it wants it empty.
      {{"/opt/p/plugin", "", ""}, "cfg.json", "default.log", "/opt/p"},
      {{"", "x.json"}, "x.json", "default.log", ""},
  };
  for (const auto& c : cases) {
    serviceInit s;
    s.SetupOsArgs("cfg.json", "default.log", c.args, 1, 2);
    EXPECT_EQ(s.GetConfigPath(), c.config) << c.args.size();
    EXPECT_EQ(s.GetLogFilePath(), c.log) << c.args.size();
    EXPECT_EQ(s.GetExecutablePath(), c.exe) << c.args.size();
  }
}

TEST(ServiceInitTest, FactoryGivesOneInstance) {
  EXPECT_EQ(&ServiceInitFactoryImpl::GetServiceInit(), &ServiceInitFactoryImpl::GetServiceInit());
}

}  // namespace
}  // namespace vmwp::clar
