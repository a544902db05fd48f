// The keys of the thirteen data kinds: each is a key of "broadcastInterval"
// (a kind without an entry is never run) and of the broadcaster registry.
#pragma once

#include <array>
#include <string_view>

namespace vmwp::broadcast {

inline constexpr std::array<std::string_view, 13> kKinds{"hostsInfo",
                                                         "vcenterInfo",
                                                         "performance",
                                                         "services",
                                                         "events",
                                                         "sensors",
                                                         "datastores",
                                                         "asset",
                                                         "systemstate",
                                                         "hostsInventory",
                                                         "relations",
                                                         "hostsPerformance",
                                                         "genericperformancecounterinfo"};

}  // namespace vmwp::broadcast
