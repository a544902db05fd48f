// libFuzzer entry: arbitrary bytes as the content of the configuration file
// (decoded over the defaults, as config::Load does) and of the generic
// performance counter file, and every duration the record holds converted
// as its users convert them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/config.h"
#include "json/deserializer.h"
#include "json/record.h"
#include "model/performance_counter_config.h"

namespace {

using namespace vmwp;

void Convert(const config::DurationString& d) {
  (void)d.DurationDefault(std::chrono::seconds(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::optional<config::Config> cfg = config::Config{};
  if (runtime::Error err = json::Unmarshal(text, cfg)) {
    (void)err.Text();
  } else if (cfg) {
    for (const auto& [kind, interval] : cfg->BroadcastInterval) Convert(interval);
    Convert(cfg->ExecutionTimeout);
    Convert(cfg->RequestTimeout);
    Convert(cfg->ReconnectMaxInterval);
    Convert(cfg->Watchdog.MaxAttemptInterval);
    Convert(cfg->Watchdog.PingInterval);
    Convert(cfg->Watchdog.VCInterval);
    (void)json::Marshal(*cfg);
  }

  model::PerformanceCounterConfig counters;
  if (runtime::Error err = json::deserializerJSONImpl().ReadString(&counters, text)) {
    (void)err.Text();
  }
  return 0;
}
