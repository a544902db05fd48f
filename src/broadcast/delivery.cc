#include "broadcast/delivery.h"

#include <utility>

#include "hosts/kinds.h"
#include "protocol/header_keys.h"
#include "runtime/sprintf.h"

namespace vmwp::broadcast {
namespace {

// A missing key gives an empty string, not an error, so a caller that omits the request id still
// gets its record sent.
std::string HeaderValue(const protocol::HeaderMap& headers, std::string_view key) {
  auto it = headers.find(key);
  return it == headers.end() ? std::string() : it->second;
}

}  // namespace

bool TestedForChange(const std::string& metricsType) {
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
    if (kind->family == hosts::KindFamily::kMonitoring && metricsType == kind->recordType) {
      return kind->changeTested;
    }
  }
  return false;
}

BroadCast::BroadCast(std::shared_ptr<checksum::ChecksumServ> checksumHadler,
                     std::shared_ptr<agent::Client> client, std::shared_ptr<clock::Clock> clockObj,
                     std::shared_ptr<logger::Log> log)
    : checksumHadler_(std::move(checksumHadler)),
      client_(std::move(client)),
      clockObj_(std::move(clockObj)),
      log_(std::move(log)) {}

Delivery BroadCast::BroadcastToAgentCore(const std::string& metricsType,
                                         const std::string& dataPath,
                                         const protocol::HeaderMap& headers,
                                         const model::Payload& data, bool validateCheckSum) {
  const std::string code = runtime::Sprintf("%s Broadcaster", metricsType);
  const std::string tx = HeaderValue(headers, protocol::kRequestID);

  if (!data.error.ok()) {
    log_->Error(tx, code, "Failed to encode metric details. Error : %v", data.error);
    return Delivery::kFailed;
  }

  bool changed = false;
  // Set only when a checksum was computed and the record is new to the
  // store: a record whose checksum failed is sent but never stored, since
  // an empty checksum compared with an empty one would hide the next
  // change.
  bool store = false;
  std::string checksum;
  std::string address;
  if (TestedForChange(metricsType)) {
    address = HeaderValue(headers, protocol::kIPAddress);
    auto sum = checksumHadler_->GetMD5OnData(data);
    if (!sum.ok()) {
      log_->Error(tx, code, "Failed to get checksun value. Error : %v", sum.error());
      changed = true;
    } else {
      checksum = *sum;
      changed = checksumHadler_->ValidateChange(tx, checksum, metricsType, address);
      store = changed;
    }
    if (!changed && validateCheckSum) {
      log_->Debug(tx, "No change detected for data : %+v for monitoring group type : %s", data.json,
                  metricsType);
      return Delivery::kUnchanged;
    }
    log_->Debug(tx,
                "change detected  : %v OR isFalse validateCheckSum : %v for data %+v for "
                "monitoring group type:  %s",
                changed, validateCheckSum, data.json, metricsType);
  }

  auto response = client_->SendJSONWithExtraHeader(tx, dataPath, data, headers);
  if (!response.ok()) {
    log_->Error(tx, code, "Failed to send metric details. Error : %v", response.error());
    return Delivery::kFailed;
  }
  if (response->status != 200) {
    log_->Error(tx, code, "Failed to send metric details. server response code : %v",
                response->status);
    return Delivery::kRefused;
  }
  if (!store) return Delivery::kAccepted;
  // One reading of the shared clock: its Now/UTC pair would let another
  // task's reading slip in between.
  const json::Time now = clockObj_->Now();
  if (runtime::Error err =
          checksumHadler_->SetChecksumData(tx, checksum, now, metricsType, address)) {
    log_->Error(tx, code, "Failed to update config file. Error : %v", err);
  }
  return Delivery::kAccepted;
}

}  // namespace vmwp::broadcast
