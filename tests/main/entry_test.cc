/*
 * Checks how the command line becomes settings: arguments are read by position after the program
 * name, absent ones keep defaults, and the log path falls back to the executable's folder.
 */
#include "main/entry.h"

#include <gtest/gtest.h>

namespace vmwp::main {
namespace {

TEST(EntryTest, ArgumentSlotsTakePresentArguments) {
  Arguments none = ParseArguments({"plugin"});
  EXPECT_EQ(none.configFile, "vmware_agent_plugin_cfg.json");
  EXPECT_EQ(none.coreToPlugin, "\\\\.\\pipe\\CoreToVmware");
  EXPECT_EQ(none.pluginToCore, "\\\\.\\pipe\\VmwareToCore");
  EXPECT_EQ(none.loggerChannel, "\\\\.\\pipe\\logger");

  // All five values differ, so swapping two slots, such as the two pipe directions, fails here.
  Arguments all = ParseArguments({"plugin", "", "l.log", "/tmp/in", "/tmp/out", "/tmp/log"});
  EXPECT_EQ(all.configFile, "");  // an empty argument still replaces the default
  EXPECT_EQ(all.logFile, "l.log");
  EXPECT_EQ(all.coreToPlugin, "/tmp/in");
  EXPECT_EQ(all.pluginToCore, "/tmp/out");
  EXPECT_EQ(all.loggerChannel, "/tmp/log");
}

TEST(EntryTest, LogPathIsSecondArgumentOrBesideExecutable) {
  EXPECT_EQ(SettleLogFilePath({"p"}, "/opt/x"), "/opt/x/vmware_agent_plugin.log");
  // One argument fills only the configuration slot, so the log still lands in the given directory.
  EXPECT_EQ(SettleLogFilePath({"p", "c.json"}, "/opt/x"), "/opt/x/vmware_agent_plugin.log");
  EXPECT_EQ(SettleLogFilePath({"p", "c.json", "/var/l.log"}, "/opt/x"), "/var/l.log");
}

}  // namespace
}  // namespace vmwp::main
