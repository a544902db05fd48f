// A vSphere service for fakes that need only a few of its operations:
// every operation fails with "not used here" until a fake overrides it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vmware/metrics.h"

namespace vmwp::testsupport {

// A fake derives from this and overrides what its test needs; a call that strays to another
// operation comes back as an ordinary error result with a recognisable message.
class UnusedVSphere : public vmware::Metrics {
 public:
  runtime::Result<std::string> APIVersion(const model::Host&) const override { return unused(); }
  runtime::Result<std::vector<vim::types::Datastore>> CollectDatastores(
      const runtime::Context&, const vim::Session&, const vim::types::HostSystem&) const override {
    return unused();
  }
  runtime::Result<std::vector<vmware::Event>> CollectEvents(
      const runtime::Context&, const vim::Session&,
      const vim::events::EventFilterSpec&) const override {
    return unused();
  }
  runtime::Result<std::vector<vim::perf::EntityMetric>> EntitiesMetrics(
      const runtime::Context&, const vim::Session&,
      const std::vector<vim::types::HostSystem>&) const override {
    return unused();
  }
  runtime::Result<std::vector<vim::types::HostSystem>> HostSystems(
      const runtime::Context&, const vim::Session&, const model::Host&,
      const std::vector<std::string>&) const override {
    return unused();
  }
  runtime::Result<std::shared_ptr<vim::Session>> NewClient(const runtime::Context&,
                                                           const model::Host&) const override {
    return unused();
  }
  // The return type has no room for an error, so this one gives an empty map: a caller sees no
  // metrics rather than a failure, and a fake whose test needs some must override it.
  std::map<std::string, vmware::PerformanceSetter> PerformanceMetricsMap(double) const override {
    return {};
  }
  runtime::Result<std::map<std::string, std::string>> ValidateCredential(
      const vmware::Credential&) const override {
    return unused();
  }

 protected:
  // Returns a bare Error, which converts to the Result of the operations above whatever their
  // value type. Protected, so that a derived fake can return the same error from its own
  // overrides.
  static runtime::Error unused() { return runtime::Error::New("not used here"); }
};

}  // namespace vmwp::testsupport
