#include "vmware/asset/asset.h"

#include "vmware/asset/license.h"
#include "vmware/asset/sub_collectors.h"
#include "vmware/collector_state.h"

namespace vmwp::vmware::asset {

namespace ra = resourceModel::asset;

const json::Record<parentData>& parentData::JsonRecord() {
  static const json::Record<parentData> r(json::Field("isVCenter", &parentData::IsVCenter),
                                          json::Inline(&parentData::Collection));
  return r;
}

namespace {

class fullAsset final : public NonVirtualizationMetrics {
 public:
  explicit fullAsset(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

  std::shared_ptr<NonVirtualizationMetrics> Clone() const override {
    return std::make_shared<fullAsset>(log_);
  }

  void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hostSystem,
                    const model::PerformanceCounterConfig&) override {
    state_.Set(ctx, std::move(session), host, hostSystem);
    license_ = NewLicenseService();
  }

  model::Payload GetData(const std::string& txid) override {
    const std::shared_ptr<vim::Session> session = state_.TakeSession();
    const vim::types::HostSystem& host = state_.hostSystem;
    parentData out;
    out.IsVCenter = IsVCenter(session);
    ra::AssetCollection& c = out.Collection;
    c.CreateTimeUTC = json::Time::Now();
    c.CreatedBy = kCreatedBy;
    c.Name = "asset";
    c.Type = "assetCollection";
    c.ResourceType = "Server";
    c.SubResourceType = "Physical";
    c.VirtualType = "Host";

    if (host.config) {
      ra::AssetOs& os = c.Os.emplace();
      if (host.config->product) {
        os.Product = host.config->product->name;
        os.Manufacturer = host.config->product->vendor;
        os.Version = host.config->product->version;
        os.BuildNumber = host.config->product->build;
      }
      os.Type = "vmware esxi";
    }

    const vim::types::HostHardwareSummary* hw =
        host.summary && host.summary->hardware ? &*host.summary->hardware : nullptr;
    ra::AssetProcessor& cpu = c.Processors.emplace_back();
    if (hw) {
      cpu.Product = hw->cpuModel;
      cpu.NumberOfProcessors = hw->numCpuPkgs;
      cpu.NumberOfCores = hw->numCpuCores;
      cpu.ClockSpeedMhz = hw->cpuMhz;
      cpu.Manufacturer = hw->vendor;
      cpu.SerialNumber = hw->uuid;
      cpu.NumberOfLogicalProcessors = hw->numCpuThreads;
    }

    c.Bios = CollectBIOSInfo(host);
    c.Networks = CollectNetworkData(host);
    c.System = CollectSystemData(host);
    if (host.config && host.config->service) {
      for (const auto& s : host.config->service->service) {
        ra::Service& svc = c.Services.emplace_back();
        svc.Name = s.key;
        svc.DisplayName = s.label;
        svc.ServiceStatus = s.running ? "running" : "stopped";
      }
    }
    c.Memory.emplace_back().SizeBytes = hw ? static_cast<uint64_t>(hw->memorySize) : 0;

    auto lic = session ? license_->CollectLicenseInfo(state_.ctx, *session, state_.ip)
                       : runtime::Result<ra::SoftwareLicenses>(runtime::Error::New("no session"));
    if (lic.ok()) {
      c.SoftwareLicenses.push_back(*lic);
    } else if (!state_.ctx.Done()) {  // a stop's cut is no failure of the host's
      log_->Info(txid, "Error in getting software liceses info %v for host %s", lic.error(),
                 state_.ip);
    }
    c.PCIDevices = CollectPciDeviceInfo(host);
    return model::Payload::Of(out);
  }

 private:
  std::shared_ptr<logger::Log> log_;
  CollectorState state_;
  std::unique_ptr<LicenseService> license_ = NewLicenseService();
};

}  // namespace

std::shared_ptr<NonVirtualizationMetrics> NewAsset(std::shared_ptr<logger::Log> log) {
  return std::make_shared<fullAsset>(std::move(log));
}

}  // namespace vmwp::vmware::asset
