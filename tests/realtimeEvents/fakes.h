// Collectors for the listeners' tests: relations that tell which host
// system they were given, and guests named after their machine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vmware/inventory/guest.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::realtimeEvents::testing {

// Relations: the host system it was given and how many VMs it lists.
class FakeRelations final : public vmware::NonVirtualizationMetrics {
 public:
  model::Payload GetData(const std::string& tx) override {
    model::Payload p;
    p.json = "{\"tx\":\"" + tx + "\",\"system\":\"" + system_.self.value +
             "\",\"vms\":" + std::to_string(system_.vm ? system_.vm->size() : 0) + "}";
    return p;
  }
  void SetAttribute(const runtime::Context&, std::shared_ptr<vim::Session>, const model::Host&,
                    const vim::types::HostSystem& hs,
                    const model::PerformanceCounterConfig&) override {
    system_ = hs;
  }

 private:
  vim::types::HostSystem system_;
};

// A guest named after the machine it was asked for, on the host system given.
class FakeGuests final : public vmware::inventory::GuestService {
 public:
  resourceModel::virtualization::inventory::Guest GetGuest(
      const runtime::Context&, const std::string&, const vim::Session&,
      const vim::ManagedObjectReference& vm, const vim::types::HostSystem& host) const override {
    resourceModel::virtualization::inventory::Guest g;
    g.MorefId = vm.value;
    g.GuestName = "on-" + host.self.value;
    return g;
  }
  std::vector<resourceModel::virtualization::inventory::Guest> GetGuests(
      const runtime::Context&, const std::string&, const vim::Session&,
      const vim::types::HostSystem&) const override {
    return {};
  }
};

}  // namespace vmwp::realtimeEvents::testing
