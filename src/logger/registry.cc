/*
 * Keeps one logger per name for the life of the process, behind one mutex that covers lookup,
 * creation and updates. Create, Update and Get share CreateLocked, which expects that mutex to be
 * held, while Update and SetLevelAndLimits change an existing logger in place through Apply. The
 * mutex is not recursive, so a function that needs Get calls it before locking.
 */
#include "logger/registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "logger/logger_impl.h"
#include "logger/process_info.h"
#include "logger/writer.h"

namespace vmwp::logger {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<LoggerImpl>> loggers;
};

Registry& TheRegistry() {
  // The first caller builds the registry while concurrent callers wait for the static, so the
  // discard logger is present before anyone can look up a name.
  static Registry* r = [] {
    auto* reg = new Registry;  // never destroyed: loggers are used until exit
    Config discard;
    discard.Name = kDiscardLoggerName;
    discard.Destination = kDiscard;
    reg->loggers.emplace(kDiscardLoggerName, LoggerImpl::New(discard).value());
    return reg;
  }();
  return *r;
}

// The settings copy with the name settled, as both Create and Update start.
Config Named(Config c) {
  // An empty name becomes the executable's, which is the key Get looks up, so unnamed settings
  // configure the default logger.
  if (c.Name.empty()) c.Name = ProcessName();
  if (c.LogFormat.empty()) c.LogFormat = kFormatText;
  return c;
}

LogResult CreateLocked(Registry& reg, const Config& c) {
  if (auto it = reg.loggers.find(c.Name); it != reg.loggers.end()) {
    const Config existing = it->second->Settings();
    return {it->second, runtime::Error::New("LoggerAlreadyInitialized for name :: " + c.Name +
                                            " and File :: " + existing.FileName)};
  }
  auto made = LoggerImpl::New(c);
  if (!made.ok()) return {nullptr, made.error()};
  reg.loggers.emplace(c.Name, made.value());
  return {made.value(), {}};
}

}  // namespace

LogResult Create(const Config& settings) {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  return CreateLocked(reg, Named(settings));
}

LogResult Update(const Config& settings) {
  const Config c = Named(settings);
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  auto it = reg.loggers.find(c.Name);
  if (it == reg.loggers.end()) return CreateLocked(reg, c);
  return {it->second, it->second->Apply(c)};
}

LogResult SetLevelAndLimits(logger::LogLevel level, int maxSizeMB, int maxBackups) {
  const std::shared_ptr<Log> log = Get();
  // Get never gives anything but a registered LoggerImpl.
  auto impl = std::static_pointer_cast<LoggerImpl>(log);
  // Read and applied under the registry's lock, so that an Update cannot
  // slip in between and be undone.
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  Config c = impl->Settings();
  c.LogLevel = level;
  c.MaxSize = maxSizeMB;
  c.MaxBackups = maxBackups;
  return {impl, impl->Apply(c)};
}

std::shared_ptr<Log> Get() {
  Registry& reg = TheRegistry();
  std::lock_guard lock(reg.mu);
  const std::string& name = ProcessName();
  if (auto it = reg.loggers.find(name); it != reg.loggers.end()) return it->second;
  LogResult made = CreateLocked(reg, Named(Config{}));
  if (made.log) return made.log;
  // The fallback is registered under the default name, so later calls reuse it and an Update can
  // still move it to a file.
  Config fallback;
  fallback.Name = name;
  fallback.Destination = kStderr;
  made = CreateLocked(reg, fallback);
  return made.log;
}

std::shared_ptr<Log> GetViaName(const std::string& name) {
  // Only the default logger is created on demand. Get takes the lock itself, so this test must
  // come before locking.
  if (name.empty() || name == ProcessName()) return Get();
  Registry& reg = TheRegistry();
  {
    std::lock_guard lock(reg.mu);
    if (auto it = reg.loggers.find(name); it != reg.loggers.end()) return it->second;
  }
  std::fprintf(stderr, "logger with Name: %s does not exist\n", name.c_str());
  std::abort();
}

}  // namespace vmwp::logger
