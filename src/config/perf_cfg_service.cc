/*
 * Finds the counter file beside the running executable and reads it into a fresh configuration on
 * each request. The service built by NewPerfCfgService keeps only the reader and the link; it
 * resolves the link again per call, and an error from either step is returned in place of a
 * configuration.
 */
#include "config/perf_cfg_service.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/sprintf.h"

namespace vmwp::config {

runtime::Result<std::string> getPerformanceCounterConfigFilePath(std::string_view exeLink) {
  std::vector<char> buf(4096);
  const std::string link(exeLink);
  const ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
  if (n < 0) {
    return runtime::Errorf("cannot resolve the executable's path %s: %s", link,
                           std::strerror(errno));
  }
  // readlink cuts a long target without reporting it, so a result that fills the buffer may be
  // incomplete and is refused; the longest accepted target is 4095 bytes.
  if (static_cast<size_t>(n) >= buf.size()) {
    return runtime::Errorf("cannot resolve the executable's path %s: path too long", link);
  }
  // readlink adds no terminating zero, so the length has to come from n.
  std::string exe(buf.data(), static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (exe.empty() || exe.front() != '/' || slash == std::string::npos) {
    return runtime::Errorf("cannot resolve the executable's path %s: %q is not absolute", link,
                           exe);
  }
  // For example, /opt/app/plugin gives /opt/app/vmware_perf_counter_cfg.json.
  return exe.substr(0, slash) + "/" + kPerfCounterFileName;
}

namespace {

class perfCfgService final : public model::PerfCfgService {
 public:
  perfCfgService(std::shared_ptr<const json::DeserializerJSON> reader, std::string exeLink)
      : cfgDep_(std::move(reader)), exeLink_(std::move(exeLink)) {}

  runtime::Result<model::PerformanceCounterConfig> GetPerformanceCounterConfig() const override {
    auto path = getPerformanceCounterConfigFilePath(exeLink_);
    if (!path.ok()) return path.error();
    model::PerformanceCounterConfig cfg;
    if (runtime::Error err = cfgDep_->ReadFile(&cfg, *path)) return err;
    return cfg;
  }

 private:
  std::shared_ptr<const json::DeserializerJSON> cfgDep_;
  std::string exeLink_;
};

}  // namespace

std::shared_ptr<model::PerfCfgService> NewPerfCfgService(
    std::shared_ptr<const json::DeserializerJSON> reader, std::string exeLink) {
  return std::make_shared<perfCfgService>(std::move(reader), std::move(exeLink));
}

}  // namespace vmwp::config
