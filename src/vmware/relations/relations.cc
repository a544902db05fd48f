/*
 * Reports one host and its virtual machines as a parent relation with a child for each reference
 * in the host's vm property. SetAttribute stores the context, session and host system that GetData
 * works from, so it has to run first. GetData fills the host's own record from the stored
 * properties and asks the managed-object service only for the guests. A failed guest read costs
 * the list of children, not the host record.
 */
#include "vmware/relations/relations.h"

#include "runtime/strings.h"
#include "vmware/collector_state.h"
#include "vmware/inventory/managed_obj.h"

namespace vmwp::vmware::relations {

namespace ri = resourceModel::interasset;

const json::Record<parentData>& parentData::JsonRecord() {
  static const json::Record<parentData> r(json::Field("isVCenter", &parentData::IsVCenter),
                                          json::Inline(&parentData::Collection));
  return r;
}

std::string getEndpointID(const std::vector<vim::types::OptionValue>& extraConfig) {
  for (const auto& opt : extraConfig) {
    // An option with the right key but another value type is passed over and the search goes on.
    // The first text entry wins, even when it trims to nothing.
    if (opt.key == kEndpointIDKey && opt.valueType == "string")
      return std::string(runtime::TrimSpace(opt.value));
  }
  return {};
}

namespace {

class relations final : public NonVirtualizationMetrics {
 public:
  explicit relations(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

  // The copy shares the log but starts with empty collector state, so it needs a SetAttribute of
  // its own before GetData.
  std::shared_ptr<NonVirtualizationMetrics> Clone() const override {
    return std::make_shared<relations>(log_);
  }

  void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hostSystem,
                    const model::PerformanceCounterConfig&) override {
    state_.Set(ctx, std::move(session), host, hostSystem);
    m_ = inventory::NewMOService();
  }

  model::Payload GetData(const std::string& txid) override {
    const std::shared_ptr<vim::Session> session = state_.TakeSession();
    const vim::types::HostSystem& host = state_.hostSystem;
    parentData out;
    out.IsVCenter = IsVCenter(session);
    ri::Relation& r = out.Collection;
    // Summary, config and hardware may each be absent from the host system; the field then keeps
    // its default and the record is still sent.
    if (host.summary && host.summary->config) r.Name = host.summary->config->name;
    if (host.hardware && host.hardware->systemInfo) r.UniqueID = host.hardware->systemInfo->uuid;
    r.RelationshipType = "Host";
    r.RelatedTo = getGuestsMapping(txid, session);
    return model::Payload::Of(out);
  }

 private:
  std::vector<ri::Relation> getGuestsMapping(const std::string& txid,
                                             const std::shared_ptr<vim::Session>& session) {
    const std::vector<vim::ManagedObjectReference> refs =
        state_.hostSystem.vm.value_or(std::vector<vim::ManagedObjectReference>{});
    // Each VM becomes its relation as it arrives: the host's VMs are never
    // all held at once.
    std::vector<ri::Relation> out(refs.size());
    // The callback writes straight into slot i, so i must stay below refs.size(): out is sized
    // once and never grows, which also keeps the reference g valid. Without a session nothing is
    // asked and the error path below is taken.
    runtime::Error err =
        session ? m_->EachVirtualMachine(state_.ctx, *session, refs,
                                         [&](size_t i, vim::types::VirtualMachine&& vm) {
                                           ri::Relation& g = out[i];
                                           // Set ahead of the config check, so a machine without a
                                           // config still yields a Guest record, with blank name
                                           // and ids.
                                           g.RelationshipType = "Guest";
                                           if (!vm.config) return;
                                           g.Name = vm.config->name;
                                           g.EndpointID = getEndpointID(vm.config->extraConfig);
                                           g.UniqueID = vm.config->instanceUuid;
                                         })
                : runtime::Error::New("no session");
    if (err) {
      // Calls that a stop cut short are no failures of the host's.
      if (!state_.ctx.Done()) {
        log_->Error(txid, "DataNotRetrivedErr", "Error in getting guests info %v for host %s", err,
                    state_.ip);
      }
      // Records already filled are dropped, so the host is reported with no guests rather than
      // with some of them blank.
      return {};
    }
    return out;
  }

  std::shared_ptr<logger::Log> log_;
  CollectorState state_;
  std::shared_ptr<inventory::MOService> m_ = inventory::NewMOService();
};

}  // namespace

std::shared_ptr<NonVirtualizationMetrics> NewRelations(std::shared_ptr<logger::Log> log) {
  return std::make_shared<relations>(std::move(log));
}

}  // namespace vmwp::vmware::relations
