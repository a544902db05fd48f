// Starting the simulator for a test: null, with a test failure recorded,
// when it did not start.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/vcsim.h"

namespace vmwp::testsupport {

inline std::unique_ptr<Vcsim> StartVcsim(VcsimOptions options = {}) {
  auto sim = Vcsim::Start(std::move(options));
  EXPECT_TRUE(sim.ok()) << sim.error().Text();
  return sim.ok() ? std::move(sim).value() : nullptr;
}

}  // namespace vmwp::testsupport
