// The JSON form of an entry: one object per line with "Caller", "Event",
// "Host", "Service" and "Resource"; empty fields are left out.
#pragma once

#include <string>
#include <string_view>

#include "logger/entry.h"

namespace vmwp::logger {

// `event` holds the message and any extra data already; the level fills its
// "Type" when it has none. "Resource" comes from the entry's identity, with
// the transaction id as "CorrelationId" when the identity has none.
std::string EncodeJSON(const Entry& entry, const Event& event, std::string_view hostName,
                       const Service& service);

}  // namespace vmwp::logger
