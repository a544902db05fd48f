#include "util/unmarshal_hosts.h"

namespace vmwp::util {

runtime::Result<std::vector<model::Host>> UnmarshalHostsData(
    const std::shared_ptr<const json::Document>& value) {
  std::vector<model::Host> hosts;
  if (value == nullptr) return hosts;
  // The value is a parsed document, which always has a JSON form, so the
  // decode reads it directly; there is no encoding step that could fail
  // ("Error in Marshaling data").
  const json::Value root = value->Root();
  if (root.kind() == json::Value::Kind::kArray && root.size() > kMaxHosts) {
    return runtime::Error::New("Error in Unmarshaling data: the host list holds " +
                               std::to_string(root.size()) + " hosts, more than " +
                               std::to_string(kMaxHosts));
  }
  if (json::Decode(root, hosts)) {
    return runtime::Error::New("Error in Unmarshaling data");
  }
  return hosts;
}

}  // namespace vmwp::util
