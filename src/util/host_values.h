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

// The configured host's own host system among those a session sees: the
// only one, or the first whose addresses `match` holds; an empty record
// (no reference) when none does. Takes the chosen record out of `systems`.
vim::types::HostSystem ChooseHostSystem(std::vector<vim::types::HostSystem>& systems,
                                        const AddressMatch& match);

}  // namespace vmwp::util
