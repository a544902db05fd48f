// A host's boot time in UTC.
//
// Hosts configured with a local time zone report their boot time's clock
// reading in that zone while labelling it UTC; the reading is taken as
// local time in the host's zone (config.dateTimeInfo.timeZone.description)
// and converted. Zones come from the system's time-zone database.
#pragma once

#include <string_view>

#include "json/time.h"
#include "vim/types/host.h"

namespace vmwp::vmware {

// runtime.bootTime corrected for the host's zone. An absent boot time gives
// the zero time; absent date-time configuration, the zone "UTC" or a zone
// the database does not know give the boot time as reported.
json::Time GetLastBootUpTime(const vim::types::HostSystem& host, std::string_view txid);

}  // namespace vmwp::vmware
