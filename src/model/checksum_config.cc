/*
 * Ties the checksum structs to their JSON keys with records that nest: the host map holds
 * BroadCaster entries, whose fields hold ChecksumConfig. Each record is a static built on the
 * first call.
 */
#include "model/checksum_config.h"

namespace vmwp::model {

const json::Record<ChecksumConfig>& ChecksumConfig::JsonRecord() {
  static const json::Record<ChecksumConfig> r(
      json::Field("LastSnapshotSentAt", &ChecksumConfig::LastSnapshotSentAt),
      json::Field("Value", &ChecksumConfig::Value));
  return r;
}

// The keys are the shared kind constants, so changing one also changes which entries of an
// existing file are found.
const json::Record<BroadCaster>& BroadCaster::JsonRecord() {
  static const json::Record<BroadCaster> r(
      json::Field(kChecksumServices, &BroadCaster::Service, json::kOmitEmpty),
      json::Field(kChecksumDatastore, &BroadCaster::Datastore, json::kOmitEmpty),
      json::Field(kChecksumEvent, &BroadCaster::Event, json::kOmitEmpty),
      json::Field(kChecksumSensor, &BroadCaster::Sensor, json::kOmitEmpty),
      json::Field(kChecksumPerformance, &BroadCaster::Performance, json::kOmitEmpty),
      json::Field(kChecksumHostInfo, &BroadCaster::HostInfo, json::kOmitEmpty));
  return r;
}

const json::Record<ESxiHostDetailChecksumConfig>& ESxiHostDetailChecksumConfig::JsonRecord() {
  static const json::Record<ESxiHostDetailChecksumConfig> r(
      json::Field("EsxiHostIP", &ESxiHostDetailChecksumConfig::EsxiHostDetailsMap));
  return r;
}

}  // namespace vmwp::model
