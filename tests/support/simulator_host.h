// The simulator as a configured host of the plugin: its address and
// credentials, with the identity a test gives it.
#pragma once

#include <string>

#include "model/host.h"
#include "support/vcsim.h"

namespace vmwp::testsupport {

inline model::Host SimulatorHost(const Vcsim& sim, std::string uuid, std::string regID = "") {
  model::Host h;
  h.UUID = std::move(uuid);
  h.RegID = std::move(regID);
  h.Address = sim.host_port();
  h.Username = sim.username();
  h.Password = sim.password();
  return h;
}

}  // namespace vmwp::testsupport
