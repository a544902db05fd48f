// What makes two captures of one scenario comparable: every record the agent
// core received, with the values that differ between two runs of the same
// binary masked, and the group (path, kind, host) it is compared within.
//
// Masked, and only these (found by capturing one baseline several times and
// diffing): arrival times and every timestamp text the plugin or the
// simulator stamps with the current time; request ids; the random ports of
// the simulator and of the direct host's front; the heartbeat counter beyond
// its first value; the simulator's random performance samples; and curl's
// measured time-out durations. The Content-Length of a body in which
// something was masked becomes the length that body has with the masks in
// place ("263 with masks"). Keys, key order, types and every other value
// stay.
//
// An events record carries the slice of the event stream that fell into one
// window, and where the windows cut depends on timing (the simulator logs
// every login and logout, of the plugin, the fronts and govc alike): each
// event becomes an entry of its own (kind "events.event", host "*": the
// simulator gives every host's collector the same latest events), and the record
// keeps its other fields with the list reduced to ["<events>"] ([] when it
// was empty).
#pragma once

#include <compare>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vmwp::tools::golden {

// Key order is part of what the agent core receives, so it is kept.
using Json = nlohmann::ordered_json;

struct Group {
  std::string path;  // the request path
  std::string kind;  // heartbeat, registration, hostsInfo, a broker kind, ...
  std::string host;  // the ESXi host id, or the vCenter id of vcenterInfo
  auto operator<=>(const Group&) const = default;
};

// The group of a recorded message (as the agent-core stand-in writes it).
Group GroupOf(const Json& record);

struct Normalised {
  Group group;
  Json record;
};
// The record with its run-dependent values masked: one entry, or for an
// events record its envelope and one entry per event.
std::vector<Normalised> Normalise(const Json& record);

}  // namespace vmwp::tools::golden
