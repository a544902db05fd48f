/*
 * Turns virtual machines into guest records, for one VM or for all VMs of a host. The host's
 * switches are read first, because ConvertGuest needs them to name the switch behind each NIC.
 * Each VM is then converted without its datastores, while its datastore references are set aside
 * in a parallel list. Once all VMs are converted, addDatastores reads each distinct datastore once
 * and copies the records into the guests that use it. Failures are logged here and not returned:
 * callers see an empty guest, an empty list or missing details.
 */
#include "vmware/inventory/guest.h"

#include <map>
#include <set>

#include "vmware/inventory/snapshots.h"

namespace vmwp::vmware::inventory {

namespace ri = resourceModel::virtualization::inventory;
namespace vt = vim::types;

namespace {

// Sums all disks of the VM into one record: consumption comes from the file systems the guest
// reports, capacity from the virtual disks in the configuration. A VM whose guest reports no disks
// gives an empty list, even if its hardware has some. Guest disks with 100 bytes capacity and 40
// free, and 50 with 60 free, add up to 60 consumed, as the second adds nothing.
std::vector<ri::Disk> getDisk(const vt::VirtualMachine& vm) {
  if (!vm.guest || vm.guest->disk.empty()) return {};
  ri::Disk d;
  for (const auto& g : vm.guest->disk) {
    // Both are optional: a disk reported with more free space than capacity
    // counts as empty rather than wrapping round.
    if (g.capacity > g.freeSpace)
      d.ConsumptionInBytes += static_cast<uint64_t>(g.capacity - g.freeSpace);
  }
  if (vm.config && vm.config->hardware) {
    for (const auto& dev : vm.config->hardware->device) {
      if (dev.kind != vt::DeviceKind::kDisk) continue;
      // capacityInBytes came with API 5.5; older hosts give kilobytes only.
      const int64_t bytes = dev.capacityInBytes > 0 ? dev.capacityInBytes : dev.capacityInKB * 1024;
      // A disk that gives only 2048 kilobytes counts as 2097152 bytes; one without any size adds
      // nothing.
      if (bytes > 0) d.CapacityInBytes += static_cast<uint64_t>(bytes);
    }
  }
  return {d};
}

// The first switch with a port group of exactly this name wins, and the comparison is
// case-sensitive. An unknown port group gives an empty name.
std::string SwitchOf(const std::string& portgroup, const std::vector<ri::VirtualSwitch>& switches) {
  for (const auto& sw : switches) {
    for (const auto& pg : sw.PortGroups) {
      if (pg.Name == portgroup) return sw.Name;
    }
  }
  return {};
}

std::vector<ri::Network> getNetworks(const vt::VirtualMachine& vm,
                                     const std::vector<ri::VirtualSwitch>& switches) {
  std::vector<ri::Network> out;
  if (!vm.guest) return out;
  for (const auto& nic : vm.guest->net) {
    // A NIC without an IP configuration is left out entirely, its MAC address included.
    if (!nic.ipConfig) continue;
    // The reference stays valid for the rest of this pass, as the vector grows only here.
    ri::Network& n = out.emplace_back();
    n.MacAddress = nic.macAddress;
    for (const auto& a : nic.ipConfig->ipAddress) {
      auto& list = a.ipAddress.find(':') != std::string::npos ? n.IPv6 : n.IPv4;
      list.push_back(ri::IP::Parse(a.ipAddress));
    }
    n.IPEnabled = nic.connected;
    n.PortGroup = nic.network;
    n.VSwitchName = SwitchOf(nic.network, switches);
  }
  return out;
}

}  // namespace

ri::Guest ConvertGuest(const vt::VirtualMachine& vm,
                       const std::vector<ri::VirtualSwitch>& switches) {
  ri::Guest g;
  g.MorefId = vm.self.value;
  // OS and Memory are created up front, so a guest has both even when the VM tells nothing about
  // them.
  ri::OS& os = g.OS.emplace();
  ri::Memory& memory = g.Memory.emplace();
  if (vm.config) {
    g.InstanceID = vm.config->instanceUuid;
    g.GuestName = vm.config->name;
    if (vm.config->hardware) {
      g.NoOfvCPU = vm.config->hardware->numCPU;
      // Megabytes to bytes: 4096 MB become 4294967296. The cast comes before the shift so that the
      // result, which exceeds 32 bits here, is computed in 64.
      memory.AllocatedBytes = static_cast<uint64_t>(vm.config->hardware->memoryMB) << 20;
    }
    // The path comes from the summary but is set only for a VM that also has a configuration.
    if (vm.summary && vm.summary->config) g.VMPath = vm.summary->config->vmPathName;
  }
  if (vm.summary) {
    if (vm.summary->runtime) g.VMState = vm.summary->runtime->powerState;
    g.VMStatus = vm.summary->overallStatus;
  }
  if (vm.guest) {
    g.DependentToolsInstalled = vm.guest->toolsStatus;
    g.DependentToolsRunning = vm.guest->toolsRunningStatus;
    // Without running tools the name is the guest's last report, which may
    // no longer be true: leave it out.
    if (vm.guest->toolsRunningStatus != "guestToolsNotRunning") {
      os.Name = vm.guest->guestFullName;
    }
  } else if (vm.config) {
    // The configured name is used only when there is no guest information at all. A guest whose
    // tools are not running leaves the name empty and does not fall back to this one.
    os.Name = vm.config->guestFullName;
  }
  // The order of these steps matters: the snapshots need the file sizes, the list is made from the
  // finished snapshots, and the count is the length of that list.
  const auto sizes = getSnapShotFilesSize(vm.layoutEx);
  g.Snapshots = getSnapshot(vm.snapshot, sizes);
  g.SnapshotsList = getSnapshotList(g.Snapshots);
  g.SnapshotsCount = static_cast<int32_t>(g.SnapshotsList.size());
  g.Disks = getDisk(vm);
  g.Networks = getNetworks(vm, switches);
  return g;
}

namespace {

// Keeps no data between calls; its fields are the services it reads through and the log.
class guest final : public GuestService {
 public:
  guest(std::shared_ptr<datastores::DatastoreService> datastore, std::shared_ptr<MOService> m,
        std::shared_ptr<vswitch::VirtualSwitchService> virtualSwitch,
        std::shared_ptr<logger::Log> log)
      : datastore_(std::move(datastore)),
        m_(std::move(m)),
        virtualSwitch_(std::move(virtualSwitch)),
        log_(std::move(log)) {}

  ri::Guest GetGuest(const runtime::Context& ctx, const std::string& txid,
                     const vim::Session& session, const vim::ManagedObjectReference& vmRef,
                     const vt::HostSystem& host) const override {
    // A failed switch reading does not stop the guest; at worst its NICs have no switch name.
    auto switches = Switches(ctx, txid, session, host);
    auto vm = m_->VirtualMachine(ctx, session, vmRef);
    if (!vm.ok()) {
      log_->Error(txid, "DataNotRetrivedErr", "Not able to retreive Guest Information %+v",
                  vm.error());
      return {};
    }
    // There is one guest per VM passed in, so front() has an element to return.
    return populateGuest(ctx, session, {*vm}, txid, switches).front();
  }

  std::vector<ri::Guest> GetGuests(const runtime::Context& ctx, const std::string& txid,
                                   const vim::Session& session,
                                   const vt::HostSystem& host) const override {
    auto switches = Switches(ctx, txid, session, host);
    // Each VM becomes its guest as it arrives, so that a host's VMs are
    // never all held at once; the datastores they name are read once all
    // arrived.
    const std::vector<vim::ManagedObjectReference> refs =
        host.vm.value_or(std::vector<vim::ManagedObjectReference>{});
    // Both lists get their full size before the reading, because the callback writes by index:
    // position i of each belongs to refs[i], which keeps the guests in the host's order.
    std::vector<ri::Guest> guests(refs.size());
    std::vector<std::vector<vim::ManagedObjectReference>> uses(refs.size());
    runtime::Error err =
        m_->EachVirtualMachine(ctx, session, refs, [&](size_t i, vt::VirtualMachine&& vm) {
          guests[i] = ConvertGuest(vm, switches);
          // Only the datastore references are kept from the VM, which can be dropped after this
          // call.
          uses[i] = vm.datastore.value_or(std::vector<vim::ManagedObjectReference>{});
        });
    if (err) {
      // Calls that a stop cut short are no failures of the host's.
      if (!ctx.Done()) {
        log_->Error(txid, "DataNotRetrivedErr", "Not able to retreive Guest Information %+v", err);
      }
      // An error discards the guests converted so far too, so a caller never gets a partly filled
      // list.
      return {};
    }
    addDatastores(ctx, session, txid, uses, guests);
    return guests;
  }

 private:
  std::vector<ri::VirtualSwitch> Switches(const runtime::Context& ctx, const std::string& txid,
                                          const vim::Session& session,
                                          const vt::HostSystem& host) const {
    auto sw = virtualSwitch_->CollectVirtualSwitchInfo(ctx, session, host);
    if (sw.error) {
      log_->Error(txid, "DataNotRetrivedErr", "Not able to retreive VirtualSwitch Information %+v",
                  sw.error);
    }
    // What was read is returned even after an error. The explicit move is needed because returning
    // a member of a local would copy it.
    return std::move(sw.list);
  }

  // One guest per VM of `vms`, with the datastores it uses.
  std::vector<ri::Guest> populateGuest(const runtime::Context& ctx, const vim::Session& session,
                                       const std::vector<vt::VirtualMachine>& vms,
                                       const std::string& txid,
                                       const std::vector<ri::VirtualSwitch>& switches) const {
    std::vector<ri::Guest> guests;
    std::vector<std::vector<vim::ManagedObjectReference>> uses;
    guests.reserve(vms.size());
    uses.reserve(vms.size());
    for (const auto& vm : vms) {
      guests.push_back(ConvertGuest(vm, switches));
      // Pushed even when the VM names no datastore, since uses must stay aligned with guests.
      uses.push_back(vm.datastore.value_or(std::vector<vim::ManagedObjectReference>{}));
    }
    addDatastores(ctx, session, txid, uses, guests);
    return guests;
  }

  // Adds to each guest the datastores its VM uses (uses[i] for guests[i]):
  // every datastore any of them uses, once, in one retrieval.
  void addDatastores(const runtime::Context& ctx, const vim::Session& session,
                     const std::string& txid,
                     const std::vector<std::vector<vim::ManagedObjectReference>>& uses,
                     std::vector<ri::Guest>& guests) const {
    std::vector<vim::ManagedObjectReference> refs;
    std::set<std::string> seen;
    for (const auto& used : uses) {
      for (const auto& ref : used) {
        // insert reports true only for a reference not met before. If one VM uses ds1 and ds2 and
        // another ds2 and ds3, refs becomes ds1, ds2, ds3.
        if (seen.insert(ref.value).second) refs.push_back(ref);
      }
    }
    auto read = datastore_->CollectDatastoreInfo(ctx, session, refs);
    // Each failure is logged once, not once per guest that uses the
    // datastore; a datastore that could not be read is left out of those
    // guests' lists, the others stay.
    std::map<std::string, const ri::Datastore*> byRef;
    // After a failed retrieval byRef stays empty, so the loop at the end adds nothing and the
    // guests are returned without datastores.
    if (!read.ok()) {
      // Calls that a stop cut short are no failures of the host's.
      if (!ctx.Done()) {
        log_->Error(txid, "DataNotRetrivedErr",
                    "Not able to retreive datastore info for the guests of the host error : %+v",
                    read.error());
      }
    } else {
      for (size_t i = 0; i < read->refs.size() && i < read->list.size(); ++i) {
        // These pointers lead into read->list, which must not change until the guests have their
        // copies.
        byRef[read->refs[i].value] = &read->list[i];
      }
      for (const auto& [ref, err] : read->failed) {
        if (ctx.Done()) break;
        log_->Error(txid, "DataNotRetrivedErr",
                    "Not able to retreive datastore info %s for guests error : %+v", ref.value,
                    err);
      }
    }
    for (size_t i = 0; i < guests.size() && i < uses.size(); ++i) {
      for (const auto& ref : uses[i]) {
        // References whose datastore could not be read have no entry here and are passed over.
        if (auto it = byRef.find(ref.value); it != byRef.end()) {
          // A copy, as several guests can share a datastore and read ends with this method.
          guests[i].Datastores.push_back(*it->second);
        }
      }
    }
  }

  std::shared_ptr<datastores::DatastoreService> datastore_;
  std::shared_ptr<MOService> m_;
  std::shared_ptr<vswitch::VirtualSwitchService> virtualSwitch_;
  std::shared_ptr<logger::Log> log_;
};

}  // namespace

std::shared_ptr<GuestService> NewGuestService(
    std::shared_ptr<datastores::DatastoreService> datastore, std::shared_ptr<MOService> m,
    std::shared_ptr<vswitch::VirtualSwitchService> virtualSwitch,
    std::shared_ptr<logger::Log> log) {
  return std::make_shared<guest>(std::move(datastore), std::move(m), std::move(virtualSwitch),
                                 std::move(log));
}

}  // namespace vmwp::vmware::inventory
