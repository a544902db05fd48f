/*
 * Lists the services in a host's config property, one record per entry of SelectRuleB, with the
 * running flag turned into text.
 */
#include "hosts/metrics_facade.h"

namespace vmwp::hosts {

runtime::Result<HostRecords> metrics::servicesByHost(EndpointRun& run, const model::Host& h) const {
  runtime::Result<Frame> f = openFrame(run, h, {"config"});
  if (!f.ok()) return f.error();
  HostRecords out;
  for (const vim::types::HostSystem* hs : SelectRuleB(f->systems, f->addresses)) {
    auto rec = baseRecord(*f, *hs, h, "VMWareServices");
    // A host system without service data still gets its record, with no services in it.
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
