#include "golden_records/normalise.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

namespace vmwp::tools::golden {
namespace {

std::string Header(const Json& record, const char* name) {
  auto headers = record.find("headers");
  if (headers == record.end() || !headers->is_object()) return "";
  auto it = headers->find(name);
  return it != headers->end() && it->is_string() ? it->get<std::string>() : "";
}

// Numbers that the simulator draws at random for each query (QueryPerf),
// by kind and JSON path ("[]" stands for any array element). The other
// fields of these records come from properties and stay as they are.
const std::map<std::string, std::set<std::string>>& RandomSamples() {
  static const std::map<std::string, std::set<std::string>> paths = {
      {"performance",
       {"/body/performanceMetrics/cpuReadySummation", "/body/performanceMetrics/netBytesRx",
        "/body/performanceMetrics/netBytesTx", "/body/performanceMetrics/memoryActiveAverageMB",
        "/body/performanceMetrics/memoryConsumedAverageMB",
        "/body/performanceMetrics/memorySharedAverageMB"}},
      {"genericperformancecounterinfo",
       {"/body/object/[]/counters/[]/instances/[]/value/valueInt64"}},
      {"vmPerformance",
       {"/body/performances/[]/object/[]/counters/[]/instances/[]/value/valueInt64"}},
  };
  return paths;
}

// Text stamped with the current time or a port picked at run time. The zero
// time (0001-01-01T00:00:00Z) and dates of the simulator's inventory (sensor
// names carry "2014-05-20 00:00:00.000") are stable and do not match.
struct TextMask {
  std::regex pattern;
  std::string replacement;
};
const std::vector<TextMask>& TextMasks() {
  static const std::vector<TextMask> masks = {
      // RFC 3339 in UTC, as the plugin and the simulator write it.
      {std::regex(R"(\b(?!0001-01-01T00:00:00Z)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)"),
       "<time>"},
      // Go's default time text ("2027-01-04 09:48:39.380889899 +0000 UTC").
      {std::regex(R"(\b\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? [+-]\d{4} [A-Z]+)"), "<time>"},
      // Ephemeral ports (the simulator's, the direct host's front).
      {std::regex(R"(\b(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}):\d{4,5}\b)"), "$1:<port>"},
      // curl's measured wait in a time-out message.
      {std::regex(R"(after \d+ milliseconds)"), "after <n> milliseconds"},
  };
  return masks;
}

const std::regex& UuidForm() {
  static const std::regex form(
      "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  return form;
}

std::string MaskText(const std::string& text) {
  std::string out = text;
  for (const auto& mask : TextMasks()) {
    if (out.find_first_of("0123456789") == std::string::npos) break;
    out = std::regex_replace(out, mask.pattern, mask.replacement);
  }
  return out;
}

std::string NumberMask(const Json& value) {
  return value.is_number_float() ? "<float>" : "<integer>";
}

// What masking took out of a body: whether anything, and how many bytes
// shorter the body's text would be with the masks in place of the values.
struct Masked {
  bool any = false;
  std::int64_t removed = 0;
};

// Masks `value` in place; `path` is its JSON path with array elements as
// "[]". The masked texts (times, ports, digits) need no escaping, so the
// difference in the body's text is the difference of the plain strings.
void MaskValue(Json& value, const std::string& path, const std::set<std::string>* samples,
               Masked& masked) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      MaskValue(it.value(), path + "/" + it.key(), samples, masked);
    }
  } else if (value.is_array()) {
    for (auto& element : value) MaskValue(element, path + "/[]", samples, masked);
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    std::string replaced = MaskText(text);
    if (replaced != text) {
      masked.any = true;
      masked.removed +=
          static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(replaced.size());
      value = std::move(replaced);
    }
  } else if (value.is_number() && samples != nullptr && samples->count(path) != 0) {
    const std::string number = value.dump();
    value = NumberMask(value);
    masked.any = true;
    masked.removed +=
        static_cast<std::int64_t>(number.size()) - static_cast<std::int64_t>(value.dump().size());
  }
}

// The body's length with the masks in place: stable while the rest of the
// body is, and still telling when its encoding changes (spacing, escapes).
std::string MaskedLength(const std::string& content_length, const Masked& masked) {
  char* end = nullptr;
  const long long length = std::strtoll(content_length.c_str(), &end, 10);
  if (end == content_length.c_str() || *end != '\0') return "<n>";
  return std::to_string(length - masked.removed) + " with masks";
}

}  // namespace

Group GroupOf(const Json& record) {
  Group group;
  group.path = record.value("path", "");
  const std::string vcenter = Header(record, "Lumora-Vcenter-Id");
  group.host = vcenter.empty() ? Header(record, "Lumora-Esxi-Host-Id") : vcenter;
  if (group.path == "/vmware/heartbeat") {
    group.kind =
        Header(record, "Lumora-Communication-Method") == "DELETE" ? "deregistration" : "heartbeat";
  } else if (group.path == "/vmware/registration") {
    group.kind = "registration";
  } else if (group.path == "/vmware/data") {
    const std::string broker = Header(record, "Lumora-Plugin-Broker-Path");
    auto body = record.find("body");
    if (!vcenter.empty()) {
      group.kind = "vcenterInfo";
    } else if (!broker.empty()) {
      group.kind = broker.rfind("/broker/", 0) == 0 ? broker.substr(8) : broker;
    } else if (body != record.end() && body->is_object() && body->contains("Message")) {
      group.kind = "hostStatus";
    } else {
      group.kind = "hostsInfo";
    }
  } else {
    group.kind = group.path;
  }
  return group;
}

std::vector<Normalised> Normalise(const Json& record) {
  Json out = record;
  if (out.contains("time")) out["time"] = "<time>";
  const Group group = GroupOf(record);
  auto samples = RandomSamples().find(group.kind);
  const std::set<std::string>* sample_paths =
      samples == RandomSamples().end() ? nullptr : &samples->second;

  std::vector<Normalised> entries;
  Masked masked;
  bool events_split = false;
  if (group.kind == "events" && out.contains("body") && out["body"].is_object() &&
      out["body"].contains("events") && out["body"]["events"].is_array()) {
    Json& events = out["body"]["events"];
    // Which host's window an event falls into is timing too: the simulator
    // hands every host's collector the same latest events.
    const Group each{group.path, "events.event", "*"};
    for (Json& event : events) {
      Masked ignored;
      MaskValue(event, "/body/events/[]", nullptr, ignored);
      entries.push_back({each, std::move(event)});
    }
    events = events.empty() ? Json::array() : Json::array({"<events>"});
    events_split = true;
  }
  for (const char* field : {"body", "bodyText"}) {
    if (out.contains(field)) {
      MaskValue(out[field], "/" + std::string(field), sample_paths, masked);
    }
  }
  if (out.contains("headers") && out["headers"].is_object()) {
    Json& headers = out["headers"];
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (!it->is_string()) continue;
      const std::string& text = it->get_ref<const std::string&>();
      if (it.key() == "X-Request-Id" && std::regex_match(text, UuidForm())) {
        it.value() = "<uuid>";
      } else if (it.key() == "Lumora-Platform-Heartbeat-Counter") {
        // The first heartbeat of a registration says 0; how far it counts
        // depends on how long the scenario ran.
        if (text != "0") it.value() = "<n>";
      } else if (it.key() == "Content-Length") {
        // A split events record has no length of its own to keep.
        if (events_split) {
          it.value() = "<n>";
        } else if (masked.any) {
          it.value() = MaskedLength(text, masked);
        }
      } else {
        it.value() = MaskText(text);
      }
    }
  }
  entries.insert(entries.begin(), {group, std::move(out)});
  return entries;
}

}  // namespace vmwp::tools::golden
