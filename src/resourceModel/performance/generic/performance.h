// The generic performance record of the platform's data model: chosen
// counters grouped by object, each with its instances' values. Keys are left
// out when empty, except an instance's value, which is always written whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vmwp::resourceModel::performance::generic {

// Value types: 1 is a 64-bit integer.
inline constexpr int32_t kValueTypeInt64 = 1;

struct Value {
  int32_t Type = 0;
  int64_t ValueInt64 = 0;
  double ValueFloat64 = 0;
  std::string ValueString;
  static const json::Record<Value>& JsonRecord();
};

struct Instance {
  std::string Name;
  generic::Value Value;
  static const json::Record<Instance>& JsonRecord();
};

struct Counter {
  std::string Name;
  std::vector<Instance> Instances;
  std::optional<generic::Value> Value;
  static const json::Record<Counter>& JsonRecord();
};

struct Object {
  std::string Name;
  std::vector<Counter> Counters;
  static const json::Record<Object>& JsonRecord();
};

struct Performance {
  std::optional<json::Time> CreateTimeUTC;
  std::string EndpointID, PartnerID, ClientID, SiteID;
  std::string Entity;
  std::vector<generic::Object> Object;
  std::string OID;
  static const json::Record<Performance>& JsonRecord();
};

}  // namespace vmwp::resourceModel::performance::generic
