// The process entry: settles the log path, sets up the logger, runs the
// application frame and, through it, the plugin.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "logger/logger.h"
#include "runtime/error.h"
#include "v17/app/metadata.h"

namespace vmwp::main {

// Positional argument slots, in order: configuration file, log file,
// core-to-plugin channel, plugin-to-core channel, logger channel.
struct Arguments {
  std::string configFile = "vmware_agent_plugin_cfg.json";
  std::string logFile = "lum_vmware_agent_plugin.log";
  std::string coreToPlugin = "\\\\.\\pipe\\CoreToVmware";
  std::string pluginToCore = "\\\\.\\pipe\\VmwareToCore";
  std::string loggerChannel = "\\\\.\\pipe\\logger";
};

// Copies each present argument (argument 0 is the program) over its slot's
// default, also when it is empty.
Arguments ParseArguments(const std::vector<std::string>& args);

// Argument 2 when there are at least two arguments, otherwise
// "vmware_agent_plugin.log" in the default log directory for `exeDir`
// (main/log_path.h).
std::string SettleLogFilePath(const std::vector<std::string>& args, const std::string& exeDir);

// The log file path settled by the entry; read by both logger set-ups.
const std::string& LogFilePath();

// The first logger: INFO, 50 MB, one backup, written to the log file path.
logger::LogResult createLogger();
// The second logger, from the configuration.
logger::LogResult updateLogger(const config::Config& cfg);

// The run operation: loads the configuration, creates the contexts, runs
// the bootstrap and keeps the process alive until the cancellation context
// ends. Reads the process arguments itself.
runtime::Error RunPlugin(const std::vector<std::string>& ignored);

// The whole process. The check command and a failure before the first log
// is set up return the exit status; everything else ends the process
// through EndProcess (process_end.h). `build` holds the values fixed when
// the binary was built.
int Main(int argc, char** argv, v17::app::BuildInputs build);

}  // namespace vmwp::main
