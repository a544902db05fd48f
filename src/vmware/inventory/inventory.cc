/*
 * Assembles the inventory of one host from the guest, datastore, virtual switch and cluster
 * services. SetAttribute stores the session and host and creates the services, so it has to run
 * before GetData. GetData fills in what the host system already holds, then asks the services one
 * after another. A failing service is logged and leaves its part empty or incomplete, while the
 * rest is still collected and a payload is returned in any case.
 */
#include "vmware/inventory/inventory.h"

#include "vmware/collector_state.h"
#include "vmware/inventory/cluster/cluster.h"
#include "vmware/inventory/guest.h"

namespace vmwp::vmware::inventory {

namespace ri = resourceModel::virtualization::inventory;

const json::Record<parentData>& parentData::JsonRecord() {
  // Built on the first call and shared by later ones; initialization of a local static is
  // thread-safe.
  static const json::Record<parentData> r(json::Field("isVCenter", &parentData::IsVCenter),
                                          json::Inline(&parentData::Collection));
  return r;
}

namespace {

class hostInventory final : public NonVirtualizationMetrics {
 public:
  explicit hostInventory(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

  // Only the log is carried over. The clone has no services until its own SetAttribute call.
  std::shared_ptr<NonVirtualizationMetrics> Clone() const override {
    return std::make_shared<hostInventory>(log_);
  }

  void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hostSystem,
                    const model::PerformanceCounterConfig&) override {
    state_.Set(ctx, std::move(session), host, hostSystem);
    datastore_ = datastores::NewDatastoreService();
    virtualSwitch_ = vswitch::NewVirtualSwitchService();
    cluster_ = cluster::NewClustersDataService();
    // Must come after the two services it shares with this collector, which would otherwise be
    // passed on as null.
    guest_ = NewGuestService(datastore_, NewMOService(), virtualSwitch_, log_);
  }

  model::Payload GetData(const std::string& txid) override {
    const std::shared_ptr<vim::Session> session = state_.TakeSession();
    const vim::types::HostSystem& host = state_.hostSystem;
    parentData out;
    out.IsVCenter = IsVCenter(session);
    ri::Inventory& inv = out.Collection;
    inv.HostType = "ESXi";
    // h and storage are references into out, so filling them fills the payload's record. Both
    // exist from here on, even if nothing more can be read.
    ri::Host& h = inv.Host.emplace();
    if (host.summary && host.summary->config) h.Name = host.summary->config->name;
    if (host.hardware && host.hardware->systemInfo) h.UUID = host.hardware->systemInfo->uuid;
    ri::Storage& storage = h.Storage.emplace();
    // Without a session the payload still carries the host's type, its name and UUID where known,
    // and a creation time.
    if (!session) {
      inv.CreateTimeUTC = json::Time::Now();
      return model::Payload::Of(out);
    }
    const runtime::Context& ctx = state_.ctx;
    inv.Guests = guest_->GetGuests(ctx, txid, *session, host);

    // A host without a datastore property is treated as one with an empty list, which gives no
    // datastores and no error.
    auto ds = datastore_->CollectDatastoreInfo(
        ctx, *session, host.datastore.value_or(std::vector<vim::ManagedObjectReference>{}));
    // Calls that a stop cut short are no failures of the host's.
    if (ds.ok()) {
      storage.Datastores = std::move(ds->list);
      for (const auto& [ref, err] : ds->failed) {
        if (ctx.Done()) break;
        log_->Error(txid, "DataNotRetrivedErr", "Error in getting Datastore info %v for host %s",
                    err, state_.ip);
      }
    } else if (!ctx.Done()) {
      log_->Error(txid, "DataNotRetrivedErr", "Error in getting Datastore info %v for host %s",
                  ds.error(), state_.ip);
    }
    // Stamped after the guests and datastores are read, but before the switches and the cluster.
    inv.CreateTimeUTC = json::Time::Now();

    auto switches = virtualSwitch_->CollectVirtualSwitchInfo(ctx, *session, host);
    if (switches.error && !ctx.Done()) {
      log_->Error(txid, "DataNotRetrivedErr", "Error in getting Vitual Switch info %v for host %s",
                  switches.error, state_.ip);
    }
    // The guests read the switches too; only this reading reports the port
    // groups left out, so each is logged once per run.
    for (const runtime::Error& err : switches.skipped) {
      if (ctx.Done()) break;
      log_->Error(txid, "DataNotRetrivedErr", "Error in getting Vitual Switch info %v for host %s",
                  err, state_.ip);
    }
    // Taken even after an error, so the switches that were read are kept.
    h.VirtualSwitches = std::move(switches.list);

    // The cluster is asked for only through a vCenter; for a direct host the field is not set.
    if (out.IsVCenter) {
      auto cluster = cluster_->CollectClusterInfo(ctx, *session, host);
      if (cluster.error && !ctx.Done()) {
        log_->Error(txid, "DataNotRetrivedErr", "Error in getting cluster info %v for host %s",
                    cluster.error, state_.ip);
      }
      // Stored after an error as well, since the record holds whatever was read before it.
      h.Cluster = std::move(cluster.cluster);
    }
    return model::Payload::Of(out);
  }

 private:
  std::shared_ptr<logger::Log> log_;
  CollectorState state_;
  std::shared_ptr<datastores::DatastoreService> datastore_;
  std::shared_ptr<vswitch::VirtualSwitchService> virtualSwitch_;
  std::shared_ptr<cluster::ClustersDataService> cluster_;
  std::shared_ptr<GuestService> guest_;
};

}  // namespace

std::shared_ptr<NonVirtualizationMetrics> NewHostInventory(std::shared_ptr<logger::Log> log) {
  return std::make_shared<hostInventory>(std::move(log));
}

}  // namespace vmwp::vmware::inventory
