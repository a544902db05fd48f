// Running one collector against the simulator as the collector frame does:
// a session, the host systems with the kind's properties, SetAttribute and
// GetData; and govc's view of the same objects.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "model/host.h"
#include "model/performance_counter_config.h"
#include "support/background.h"
#include "support/vcsim.h"
#include "vim/inventory/retrieve.h"
#include "vim/property_collector.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vim/view.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::vmware::testing {

using testsupport::Bg;

// Returns null after recording a failure, so callers have to test the pointer before they use it.
// The error is only read when the expectation fails, because gtest skips the streamed message
// otherwise.
inline std::shared_ptr<vim::Session> Connect(const testsupport::Vcsim& sim) {
  auto s = vim::Session::Connect(Bg(), sim.url(), vim::TlsSettings{false, sim.ca_file()});
  EXPECT_TRUE(s.ok()) << s.error().Text();
  return s.ok() ? *s : nullptr;
}

// Every host system the session sees, with `paths` and its name.
inline std::vector<vim::types::HostSystem> HostSystems(const vim::Session& session,
                                                       std::vector<std::string> paths) {
  // The list is taken by value, so these additions do not reach the caller's. Named depends on the
  // name being loaded.
  paths.push_back("name");
  paths.push_back("parent");
  std::vector<vim::types::HostSystem> out;
  auto view =
      vim::CreateContainerView(Bg(), session, session.content().rootFolder, {"HostSystem"}, true);
  // An empty result can mean that no host was found or that a call failed; in the second case a
  // failure has been recorded as well.
  EXPECT_TRUE(view.ok()) << view.error().Text();
  if (!view.ok()) return out;
  auto hosts = vim::RetrieveFromView(Bg(), session, *view, "HostSystem", paths);
  EXPECT_TRUE(hosts.ok()) << hosts.error().Text();
  // There is no early return from here on, so that the view is destroyed on the server even when
  // the retrieval failed.
  if (hosts.ok()) {
    for (const vim::ObjectContent& o : hosts->objects) {
      auto typed = vim::inventory::DecodeContent<vim::types::HostSystem>(o);
      EXPECT_TRUE(typed.ok()) << typed.error().Text();
      // A host that does not decode is reported and left out while the others are kept, so callers
      // check the size before they index.
      if (typed.ok()) out.push_back(std::move(typed).value());
    }
  }
  (void)vim::DestroyView(Bg(), session, *view);
  return out;
}

// The pointer refers into the vector passed in: it is valid only while that vector lives
// unchanged, so do not pass a temporary. A host without a name matches nothing.
inline const vim::types::HostSystem* Named(const std::vector<vim::types::HostSystem>& hosts,
                                           const std::string& name) {
  for (const auto& h : hosts) {
    if (h.name == name) return &h;
  }
  ADD_FAILURE() << "no host named " << name;
  return nullptr;
}

// SetAttribute and GetData, the record parsed.
inline nlohmann::json Collect(NonVirtualizationMetrics& collector,
                              std::shared_ptr<vim::Session> session,
                              const vim::types::HostSystem& host, const std::string& address,
                              const model::PerformanceCounterConfig& cfg = {}) {
  // The collector learns the address from this model value and everything else from the typed
  // host, the session and cfg. SetAttribute must run before GetData.
  model::Host h;
  h.Address = address;
  collector.SetAttribute(Bg(), std::move(session), h, host, cfg);
  model::Payload p = collector.GetData("tx-collect");
  EXPECT_TRUE(p.error.ok()) << p.error.Text();
  // parse throws on text that is not JSON, so a collector that returns no record ends the test
  // here.
  return nlohmann::json::parse(p.json);
}

// govc's plain value of one property ("object.collect -s").
inline std::string GovcValue(const testsupport::Vcsim& sim, const std::string& path,
                             const std::string& property) {
  auto run = sim.Govc({"object.collect", "-s", path, property});
  EXPECT_TRUE(run.ok()) << run.error().Text();
  if (!run.ok()) return {};
  // Trailing newlines and blanks are cut from the printed output so that the value compares equal
  // to a plain string in the record.
  std::string v = run->out;
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

// The lines govc printed.
inline std::vector<std::string> GovcLines(const testsupport::Vcsim& sim,
                                          const std::vector<std::string>& args) {
  auto run = sim.Govc(args);
  EXPECT_TRUE(run.ok()) << run.error().Text();
  std::vector<std::string> out;
  if (!run.ok()) return out;
  // A non-zero exit code is recorded, but the lines printed so far are still returned; only a
  // command that could not be run gives an empty list at once.
  EXPECT_EQ(run->status.code, 0) << run->err;
  std::istringstream in(run->out);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are dropped so that the size of the result equals the number of items printed.
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// For commands run for their effect. A failed ASSERT leaves only this function, so the calling
// test goes on unless it checks for a fatal failure itself.
inline void Govc(const testsupport::Vcsim& sim, const std::vector<std::string>& args) {
  auto run = sim.Govc(args);
  ASSERT_TRUE(run.ok()) << run.error().Text();
  ASSERT_EQ(run->status.code, 0) << run->err;
}

}  // namespace vmwp::vmware::testing
