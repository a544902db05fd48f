/*
 * Hands every caller the same endpoint registry; initialization of the local static builds it
 * once, even under concurrent first calls.
 */
#include "hosts/process_endpoints.h"

#include "logger/logger.h"

namespace vmwp::hosts {

std::shared_ptr<vmware::Endpoints> ProcessEndpoints() {
  static const auto* endpoints = new std::shared_ptr<vmware::Endpoints>(
      std::make_shared<vmware::Endpoints>(vmware::RealSessions(), logger::Get()));
  return *endpoints;
}

}  // namespace vmwp::hosts
