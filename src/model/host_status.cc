/*
 * Lists the JSON keys of a health check result in one record, built on the first call and shared
 * by later ones; State goes out as "hoststate".
 */
#include "model/host_status.h"

namespace vmwp::model {

const json::Record<HostStatus>& HostStatus::JsonRecord() {
  using json::Field;
  static const json::Record<HostStatus> r(
      Field("type", &HostStatus::Type), Field("eventType", &HostStatus::EventType),
      Field("uuid", &HostStatus::UUID), Field("hostname", &HostStatus::Hostname),
      Field("hoststate", &HostStatus::State),
      Field("eventTimestampUtc", &HostStatus::EventTimestampUtc),
      Field("address", &HostStatus::Address), Field("error", &HostStatus::Error));
  return r;
}

}  // namespace vmwp::model
