// The one implementation of Log. Settings and output live in a core that a
// logger shares with the copies made by With, and they are replaced in
// place by Apply, so every holder of the logger sees an update at once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "logger/config.h"
#include "logger/log.h"

namespace vmwp::logger {

class LoggerImpl final : public Log {
 public:
  // A logger with `settings` (defaults applied) and its output open.
  static runtime::Result<std::shared_ptr<LoggerImpl>> New(const Config& settings);

  // New settings in place: the output is set up again (the previous stream
  // is closed once the new one is open) and the service record refreshed.
  // On failure the logger keeps its old settings and output.
  runtime::Error Apply(const Config& settings);

  // The settings in use, defaults filled in.
  Config Settings() const;

  void LogEvent(const contextutil::Data& identity, const Event& event,
                std::source_location where) override;
  logger::LogLevel LogLevel() const override;
  std::shared_ptr<Writer> GetWriter() const override;
  void SetWriter(std::shared_ptr<Writer> writer) override;
  runtime::Error Sync() override;
  std::shared_ptr<Log> With(const std::vector<Option>& options) const override;
  bool Enabled(logger::LogLevel level) const override;
  void Write(const Entry& entry) override;

 private:
  // What an entry needs from the settings, replaced whole on Apply so that
  // a writer never sees half of an update.
  struct State {
    Config config;
    std::string hostName;
    logger::Service service;
    bool json = false;
  };
  struct Core {
    // Guards state and writer. Entries hold it shared for the whole write,
    // so a stream being replaced is closed only after the entries already
    // on their way to it have landed.
    mutable std::shared_mutex mu;
    std::shared_ptr<const State> state;
    std::shared_ptr<Writer> writer;
    // The filter is read on every call, most of which it drops: no lock.
    std::atomic<int> levelOrder{0};
  };

  explicit LoggerImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  static std::shared_ptr<const State> MakeState(const Config& settings);
  void Emit(const Entry& entry, const Event& event);

  std::shared_ptr<Core> core_;
  std::optional<std::pair<std::string, std::string>> data_;
  std::optional<contextutil::Data> identity_;
};

}  // namespace vmwp::logger
