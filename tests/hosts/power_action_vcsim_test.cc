// Power actions through the metrics facade against the simulator's direct
// host, checked with govc.
#include <gtest/gtest.h>

#include "hosts/current_hosts.h"
#include "hosts/metrics.h"
#include "probe_server.h"
#include "runtime/strings.h"
#include "support/simulator_host.h"
#include "support/start_vcsim.h"
#include "vmware/manage/action_error.h"

namespace vmwp::hosts {
namespace {

using vmware::manage::ActionFault;
using vmware::manage::FaultOf;

std::string Trimmed(const std::string& s) {
  return std::string(runtime::TrimSpace(s));
}

// Each test gets its own simulator, started as a direct host and published as the only current
// host. SetUp then picks the one machine that the requests and PowerState work on.
class PowerActionVcsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vmware::testing::TrustTestCa();
    testsupport::VcsimOptions options;
    options.esx = true;
    sim_ = testsupport::StartVcsim(options);
    ASSERT_NE(sim_, nullptr);
    SetCurrentHosts({testsupport::SimulatorHost(*sim_, "host-1")});

    // govc prints one path per line and only the first is kept. Without a newline, find gives npos
    // and substr keeps the whole output.
    auto found = sim_->Govc({"find", "/", "-type", "m"});
    ASSERT_TRUE(found.ok()) << found.error().Text();
    vmPath_ = Trimmed(found->out.substr(0, found->out.find('\n')));
    ASSERT_FALSE(vmPath_.empty());
    auto uuid = sim_->Govc({"object.collect", "-s", vmPath_, "config.instanceUuid"});
    ASSERT_TRUE(uuid.ok()) << uuid.error().Text();
    instance_ = Trimmed(uuid->out);
    ASSERT_FALSE(instance_.empty());
  }
  // The host list is set through a free function and not held by the fixture, so it has to be
  // emptied or the next test would start with this simulator in it.
  void TearDown() override { SetCurrentHosts({}); }

  // Reads the state through govc and not through the facade, so a wrong facade cannot confirm
  // itself. A govc failure comes back as text that matches no state and shows up in the failed
  // expectation.
  std::string PowerState() const {
    auto out = sim_->Govc({"object.collect", "-s", vmPath_, "summary.runtime.powerState"});
    return out.ok() ? Trimmed(out->out) : "govc failed: " + out.error().Text();
  }

  // The UUID must equal the one SetUp published, or the lookup ends at the host. GuestName carries
  // the full inventory path, which the not-found text repeats.
  resourceModel::virtualization::ManageActions Request(const std::string& action) const {
    resourceModel::virtualization::ManageActions r;
    r.UUID = "host-1";
    r.IPAddress = sim_->host_port();
    r.ActionType = action;
    r.InstanceID = instance_;
    r.GuestName = vmPath_;
    return r;
  }

  std::unique_ptr<testsupport::Vcsim> sim_;
  std::string vmPath_;
  std::string instance_;
  std::shared_ptr<Metrics> facade_ = NewHostsMetrics(nullptr);
};

TEST_F(PowerActionVcsimTest, ActionsChangeTheStateGovcSeesAndTheStateTestRefuses) {
  ASSERT_EQ(PowerState(), "poweredOn");
  struct Step {
    const char* action;
    bool refused;
    const char* after;
  };
  // The order matters, since each row starts from the state the row before left. The first
  // PAUSE-VM suspends the machine, so the second is refused, and RESUME-VM at the end starts a
  // machine that STOP-VM powered off. A refused row repeats the previous state in `after`.
  const Step steps[] = {
      {"START-VM", true, "poweredOn"},     {"PAUSE-VM", false, "suspended"},
      {"PAUSE-VM", true, "suspended"},     {"STOP-VM", false, "poweredOff"},
      {"SHUTDOWN-VM", true, "poweredOff"}, {"RESUME-VM", false, "poweredOn"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    runtime::Error err = facade_->HandlePowerAction("tx-1", Request(s.action));
    if (s.refused) {
      EXPECT_EQ(FaultOf(err), ActionFault::kRefused) << err.Text();
      // rfind with position 0 can match only at the start, so this is a prefix check; the state
      // named after the prefix is not compared.
      EXPECT_EQ(err.Text().rfind("Power Action Request not supported, current state of vm is ", 0),
                0u)
          << err.Text();
    } else {
      EXPECT_TRUE(err.ok()) << err.Text();
    }
    EXPECT_EQ(PowerState(), s.after);
  }
}

TEST_F(PowerActionVcsimTest, UnknownHostOrMachineIsNotFound) {
  auto req = Request("STOP-VM");
  // Only the instance ID is wrong here. The guest name is still that of a real machine, so a match
  // by name alone would fail this test.
  req.InstanceID = "no-such-instance";
  runtime::Error err = facade_->HandlePowerAction("tx-2", req);
  EXPECT_EQ(FaultOf(err), ActionFault::kNotFound);
  EXPECT_EQ(err.Text(), "Error: InstanceID no-such-instance and Guest Name " + vmPath_ +
                            " not found for host " + sim_->host_port());

  req = Request("STOP-VM");
  req.UUID = "host-9";
  err = facade_->HandlePowerAction("tx-3", req);
  EXPECT_EQ(FaultOf(err), ActionFault::kNotFound);
  EXPECT_EQ(err.Text(), "No such host UUID host-9 found in data center");

  SetCurrentHosts({});
  err = facade_->HandlePowerAction("tx-4", Request("STOP-VM"));
  EXPECT_EQ(err.Text(), "no hosts found for performing handle power action");
  // Covers all three requests above: had one STOP-VM reached the machine, it would be poweredOff.
  EXPECT_EQ(PowerState(), "poweredOn");
}

}  // namespace
}  // namespace vmwp::hosts
