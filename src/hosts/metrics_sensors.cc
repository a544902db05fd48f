#include <string>

#include "hosts/kinds.h"

namespace vmwp::hosts {

runtime::Result<HostRecords> sensorsByHost(const MonitoringHost& c) {
  HostRecords out;
  for (const vim::types::HostSystem* hs : c.picked) {
    auto rec = c.BaseRecord(*hs);
    if (hs->runtime && hs->runtime->healthSystemRuntime) {
      const vim::types::HealthSystemRuntime& health = *hs->runtime->healthSystemRuntime;
      if (health.systemHealthInfo) {
        for (const auto& s : health.systemHealthInfo->numericSensorInfo) {
          // The reading goes out raw: the agent core applies no unit
          // modifier, and readers compare it with what the host shows.
          rec->Sensors.push_back({s.name, s.healthState ? s.healthState->key : std::string(),
                                  s.sensorType, std::to_string(s.currentReading), s.baseUnits});
        }
      }
      if (health.hardwareStatusInfo) {
        for (const auto& e : health.hardwareStatusInfo->storageStatusInfo) {
          rec->Sensors.push_back({e.name, e.status ? e.status->key : std::string(), "", "", ""});
        }
      }
    }
    c.log.Debug(logger::kNoTxid, "Fetched the sensor data = %#v", rec->Sensors);
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vmwp::hosts
