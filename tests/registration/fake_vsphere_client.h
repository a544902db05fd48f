// A vSphere client for tests that answers GetHostInfo with given host
// systems (or an error) and counts the queries with what they asked for.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vmware/client.h"

namespace vmwp::registration::testing {

// Answers GetHostInfo with the one result fixed at construction, however often it is asked. The
// count grows with each query, while LastKinds and LastPaths show the latest query only. The other
// vSphere calls return an error, null or a default value.
class FakeVSphereClient final : public vmware::Client {
 public:
  FakeVSphereClient(bool isVC, runtime::Result<std::vector<vim::types::HostSystem>> hosts)
      : isVC_(isVC), hosts_(std::move(hosts)) {}

  runtime::Result<resourceModel::vmware::Server> BuildHostGuestMapping() const override {
    return runtime::Error::New("not used");
  }
  std::shared_ptr<vim::Session> GOVClient() const override { return nullptr; }
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostInfo(
      const std::vector<std::string>& kinds, const std::vector<std::string>& paths) const override {
    // Registrations on several threads may query one fake at once; the count and the recorded
    // arguments change together under this lock.
    std::lock_guard lock(mu_);
    ++queries_;
    kinds_ = kinds;
    paths_ = paths;
    return hosts_;
  }
  runtime::Result<std::vector<resourceModel::vmware::VirtualMachine>> GetVirtualMachines(
      const std::optional<vim::ManagedObjectReference>&) const override {
    return runtime::Error::New("not used");
  }
  vmware::HealthResult Health() const override { return {}; }
  std::string Host() const override { return "fake"; }
  // Set in the constructor and not changed after, so it is read without the lock.
  bool IsVC() const override { return isVC_; }
  vmware::HealthResult VCManagedHostHealth(const std::string&) const override { return {}; }

  int Queries() const {
    std::lock_guard lock(mu_);
    return queries_;
  }
  std::vector<std::string> LastKinds() const {
    std::lock_guard lock(mu_);
    return kinds_;
  }
  std::vector<std::string> LastPaths() const {
    std::lock_guard lock(mu_);
    return paths_;
  }

 private:
  bool isVC_;
  runtime::Result<std::vector<vim::types::HostSystem>> hosts_;
  // Mutable, like the records below, because the client interface makes its queries const and they
  // still have to be noted.
  mutable std::mutex mu_;
  mutable int queries_ = 0;
  mutable std::vector<std::string> kinds_;
  mutable std::vector<std::string> paths_;
};

// A host system as vSphere describes one, with every property the
// registration reads.
inline vim::types::HostSystem EsxiHost(const std::string& uuid, const std::string& name,
                                       const std::string& mac = "00:50:56:aa:bb:cc") {
  vim::types::HostSystem h;
  h.self.type = "HostSystem";
  h.self.value = "host-" + name;
  auto& summary = h.summary.emplace();
  summary.managementServerIp = "10.0.0.2";
  auto& hw = summary.hardware.emplace();
  // Differs from the hardware UUID set below, so a test can tell which source was used: for "hw-1"
  // the summary says "summary-hw-1".
  hw.uuid = "summary-" + uuid;
  hw.cpuModel = "Intel(R) Xeon(R) Gold 6130";
  auto& config = summary.config.emplace();
  config.name = name;
  auto& product = config.product.emplace();
  product.osType = "vmnix-x86";
  product.fullName = "VMware ESXi 7.0.3 build-19193900";
  product.version = "7.0.3";
  auto& network = h.config.emplace().network.emplace();
  // The first NIC has no MAC on purpose: code that took the first NIC without looking would yield
  // an empty address instead of `mac`.
  network.pnic.push_back({"key-vmnic0", "vmnic0", "", "", ""});
  network.pnic.push_back({"key-vmnic1", "vmnic1", "", "", mac});
  auto& info = h.hardware.emplace().systemInfo.emplace();
  info.uuid = uuid;
  info.vendor = "Dell Inc.";
  // Derived from the name, so two hosts made here under different names also differ in serial
  // number: "first" gives "SN-first".
  info.serialNumber = "SN-" + name;
  return h;
}

}  // namespace vmwp::registration::testing
