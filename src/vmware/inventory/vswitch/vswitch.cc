/*
 * Builds the virtual switch list of a host from its network configuration.
 * CollectVirtualSwitchInfo first takes the standard switches, then fetches the distributed port
 * groups through the session and combines them with the host's proxy switches. Both builders look
 * up physical NICs by key, through PnicByKey and Nics, and yield an empty list when the host has
 * no config or network. Results travel in Switches, so an error can go with a partial list.
 */
#include "vmware/inventory/vswitch/vswitch.h"

#include <map>
#include <string>

#include "vim/inventory/networks.h"

namespace vmwp::vmware::inventory::vswitch {

namespace ri = resourceModel::virtualization::inventory;
namespace vt = vim::types;

namespace {

std::map<std::string, const vt::PhysicalNic*> PnicByKey(const vt::HostNetworkInfo& net) {
  std::map<std::string, const vt::PhysicalNic*> out;
  // The map points into `net`, so it must not outlive the host record; on a repeated key the first
  // NIC stays.
  for (const auto& p : net.pnic) out.emplace(p.key, &p);
  return out;
}

std::vector<ri::PhysicalNIC> Nics(const std::vector<std::string>& keys,
                                  const std::map<std::string, const vt::PhysicalNic*>& pnics) {
  std::vector<ri::PhysicalNIC> out;
  for (const std::string& key : keys) {
    ri::PhysicalNIC& nic = out.emplace_back();
    // The key is set before the lookup, so a NIC missing from the map is still reported, with its
    // key alone.
    nic.Key = key;
    if (auto it = pnics.find(key); it != pnics.end()) {
      nic.Name = it->second->device;
      nic.MAC = it->second->mac;
    }
  }
  return out;
}

bool IsUplink(const vim::inventory::DistributedVirtualPortgroup& pg) {
  if (!pg.tag) return false;
  for (const auto& t : *pg.tag) {
    // A case-sensitive substring test: a key such as SYSTEM/DVS.UPLINKPG matches, and one matching
    // tag is enough.
    if (t.key.find("UPLINK") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<ri::VirtualSwitch> getStandardVirtualSwitch(const vt::HostSystem& host) {
  std::vector<ri::VirtualSwitch> out;
  if (!host.config || !host.config->network) return out;
  const vt::HostNetworkInfo& net = *host.config->network;
  std::map<std::string, std::string> pgNames;
  for (const auto& pg : net.portgroup) pgNames.emplace(pg.key, pg.spec.name);
  const auto pnics = PnicByKey(net);
  for (const auto& vs : net.vswitch) {
    ri::VirtualSwitch& sw = out.emplace_back();
    sw.Type = "StandardVirtualSwitch";
    sw.Name = vs.name;
    for (const std::string& key : vs.portgroup) {
      auto it = pgNames.find(key);
      // An unknown port group keeps its key and gets an empty name.
      sw.PortGroups.push_back({key, it == pgNames.end() ? std::string() : it->second});
    }
    sw.PhysicalNICs = Nics(vs.pnic, pnics);
  }
  return out;
}

std::vector<ri::VirtualSwitch> getDistributedVirtualswitch(
    const vt::HostSystem& host,
    const std::vector<vim::inventory::DistributedVirtualPortgroup>& portgroups) {
  std::vector<ri::VirtualSwitch> out;
  if (!host.config || !host.config->network) return out;
  std::vector<ri::PortGroup> plain;
  std::vector<std::string> uplinkNames;
  for (const auto& pg : portgroups) {
    const std::string name = pg.config ? pg.config->name : std::string();
    // Uplink groups are kept by name alone; the others carry key and name. A group without config
    // still gets an entry, with empty strings.
    if (IsUplink(pg)) {
      uplinkNames.push_back(name);
    } else {
      plain.push_back({pg.config ? pg.config->key : std::string(), name});
    }
  }
  const vt::HostNetworkInfo& net = *host.config->network;
  const auto pnics = PnicByKey(net);
  // The port groups are those of every switch the host is attached to:
  // each distributed switch lists them all, as the platform expects.
  for (const auto& proxy : net.proxySwitch) {
    ri::VirtualSwitch& sw = out.emplace_back();
    sw.Type = "DistributedVirtualSwitch";
    sw.Name = proxy.dvsName;
    sw.PhysicalNICs = Nics(proxy.pnic, pnics);
    sw.PortGroups = plain;
    for (const std::string& name : uplinkNames) {
      ri::UplinkPortGroup& up = sw.UplinkPortGroups.emplace_back();
      up.Name = name;
      // The ports come from the proxy switch and not from the group: with two uplink groups and
      // four ports, both groups list the same four.
      for (const auto& kv : proxy.uplinkPort) up.Uplinks.push_back({kv.key, kv.value});
    }
  }
  return out;
}

namespace {

class virtualSwitch final : public VirtualSwitchService {
 public:
  Switches CollectVirtualSwitchInfo(const runtime::Context& ctx, const vim::Session& session,
                                    const vt::HostSystem& host) const override {
    Switches out;
    out.list = getStandardVirtualSwitch(host);
    std::vector<vim::inventory::DistributedVirtualPortgroup> portgroups;
    // With no networks the retrieval is skipped, yet the proxy switches are still listed, without
    // port groups.
    if (host.network && !host.network->empty()) {
      // One retrieval for every distributed port group of the host; other
      // network kinds in the list are passed over by type.
      auto read = vim::inventory::DistributedPortgroups(ctx, session, *host.network);
      if (!read.ok()) {
        out.error = read.error();
        return out;
      }
      portgroups = std::move(read->objects);
      for (auto& [ref, err] : read->failed) out.skipped.push_back(std::move(err));
    }
    auto dvs = getDistributedVirtualswitch(host, portgroups);
    out.list.insert(out.list.end(), dvs.begin(), dvs.end());
    return out;
  }
};

}  // namespace

std::shared_ptr<VirtualSwitchService> NewVirtualSwitchService() {
  return std::make_shared<virtualSwitch>();
}

}  // namespace vmwp::vmware::inventory::vswitch
