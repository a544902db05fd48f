// Values picked out of vSphere host records that several collectors need:
// the host's own addresses and its serial number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/host_match.h"
#include "vim/types/host.h"
#include "vim/types/host_hardware.h"
#include "vim/types/host_network.h"

namespace vmwp::util {

// The addresses of the host's VMkernel NICs that have one, in order (each
// NIC's IPv4 address, then its IPv6 addresses, so that a host listed by an
// IPv6 address is told too); when none has, those of its service-console NICs (hosts that still
// have a console put their management address there). Empty for absent network information.
std::vector<std::string> GetHostIPs(const std::optional<vim::types::HostNetworkInfo>& network);

// The first non-empty "ServiceTag" identifier of the host that is not the
// firmware placeholder "To be filled by O.E.M."; empty when there is none.
std::string GetSerialNumberFromOtherInfo(const std::optional<vim::types::HostSystemInfo>& info);

// The management addresses of a host system, or nothing when it lacks the
// network information to tell.
std::optional<std::vector<std::string>> AddressesOf(const vim::types::HostSystem& hs);

// The host systems of `systems` that `rule` keeps for `match`
// (PickHostSystems in util/host_match.h), in order.
std::vector<const vim::types::HostSystem*> PickHostSystems(
    const std::vector<vim::types::HostSystem>& systems, const AddressMatch& match, HostRule rule);

// The configured host's own host system among those a session sees: the
// first that kOnlyOrMatching keeps; an empty record (no reference) when
// none. Takes the chosen record out of `systems`.
vim::types::HostSystem ChooseHostSystem(std::vector<vim::types::HostSystem>& systems,
                                        const AddressMatch& match);

}  // namespace vmwp::util
