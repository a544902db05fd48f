// Turning the decipher service's answer into host records.
#pragma once

#include <memory>
#include <vector>

#include "json/value.h"
#include "model/host.h"
#include "runtime/error.h"

namespace vmwp::util {

// The hosts of a decrypted value. An absent value or JSON null gives an
// empty list; anything that is not a list of host objects gives the error
// "Error in Unmarshaling data", without the parser's detail, which could
// quote credentials.
// The most hosts a host list may hold: ten times the largest fleet one
// plugin has been measured to watch. A longer list is refused whole.
inline constexpr size_t kMaxHosts = 10000;

// A list longer than kMaxHosts fails with an error that says so.
runtime::Result<std::vector<model::Host>> UnmarshalHostsData(
    const std::shared_ptr<const json::Document>& value);

}  // namespace vmwp::util
