// The service-init record: where the configuration and log files are and
// which directory the executable lives in, settled once from the process
// arguments and then read by whoever needs a path.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vmwp::clar {

class ServiceInit {
 public:
  virtual ~ServiceInit() = default;
  virtual std::string GetConfigPath() const = 0;
  virtual std::string GetExecutablePath() const = 0;
  virtual std::string GetLogFilePath() const = 0;
  // Stores both defaults and positions, then takes the argument at each
  // position when it is present and not empty; the executable path becomes
  // the directory part of argument 0 when that is not empty.
  virtual void SetupOsArgs(const std::string& configDefault, const std::string& logDefault,
                           const std::vector<std::string>& args, int configIndex, int logIndex) = 0;
};

// The default for the log slot when no argument names one.
inline constexpr const char* kDefaultServiceLogFile = "lum_vmware_agent_plugin.log";

class serviceInit final : public ServiceInit {
 public:
  std::string GetConfigPath() const override;
  std::string GetExecutablePath() const override;
  std::string GetLogFilePath() const override;
  void SetupOsArgs(const std::string& configDefault, const std::string& logDefault,
                   const std::vector<std::string>& args, int configIndex, int logIndex) override;

 private:
  mutable std::mutex m_;
  std::string configFilePath_;
  int configIndex_ = 0;
  std::string logFilePath_ = kDefaultServiceLogFile;
  int logIndex_ = 0;
  std::string executablePath_;
};

class ServiceInitFactoryImpl {
 public:
  // The process-wide record, created on first use.
  static ServiceInit& GetServiceInit();
};

}  // namespace vmwp::clar
