/*
 * Builds one record per picked host and adds its services as label, key and "running" or
 * "stopped"; a host without service data still gets its record.
 */
#include "hosts/kinds.h"

namespace vmwp::hosts {

runtime::Result<HostRecords> servicesByHost(const MonitoringHost& c) {
  HostRecords out;
  for (const vim::types::HostSystem* hs : c.picked) {
    auto rec = c.BaseRecord(*hs);
    if (hs->config->service) {
      for (const vim::types::HostService& s : hs->config->service->service) {
        rec->Services.push_back({s.label, s.key, s.running ? "running" : "stopped"});
      }
    }
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vmwp::hosts
