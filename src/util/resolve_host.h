// Resolving the name of a configured host, with a time limit.
//
// The system resolver cannot be interrupted, so a lookup runs in a task of
// its own and the caller waits for it no longer than its limit; a lookup
// that outlives its caller ends by itself within the resolver's own
// time-outs, and its answer is dropped.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "util/host_match.h"

namespace vmwp::util {

// How long one run of a kind waits for a host's name.
inline constexpr std::chrono::seconds kResolveLimit{3};

// The distinct IPv4 addresses `name` resolves to, in the resolver's order.
runtime::Result<std::vector<std::string>> ResolveIPv4(const std::string& name,
                                                      std::chrono::milliseconds limit);

// The match of a configured address. A name is resolved within `limit`; an
// IP literal never is. A name that does not resolve (in time) matches by
// its text alone, so it matches nothing: `err`, when given, says why.
AddressMatch MatchAddress(const std::string& configured,
                          std::chrono::milliseconds limit = kResolveLimit,
                          runtime::Error* err = nullptr);

}  // namespace vmwp::util
