// The action rules of actionService over a scripted machine: which vSphere
// operation each action and state leads to, the refusals, the shutdown
// polling and the reboot wait.
#include "vmware/manage/actions.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "vim/fault.h"
#include "vmware/manage/action_error.h"

namespace vmwp::vmware::manage {
namespace {

using std::chrono::milliseconds;

// A machine whose power-state reads come from a script (the last entry
// repeats) and whose operations are recorded.
class ScriptedOps final : public PowerOps {
 public:
  // Operation names in the order they were called; state reads are counted apart, in stateReads.
  std::vector<std::string> calls;
  // The entries are results, so a script can mix states and read errors. It must hold at least one
  // entry, because PowerState takes the front without checking.
  std::deque<runtime::Result<std::string>> states{std::string("poweredOn")};
  // Empty by default, which means success. Every operation returns it once set, but PowerState
  // does not look at it.
  runtime::Error opError;

  runtime::Error PowerOn(const vim::ManagedObjectReference&) override { return Call("PowerOn"); }
  runtime::Error PowerOff(const vim::ManagedObjectReference&) override { return Call("PowerOff"); }
  runtime::Error Suspend(const vim::ManagedObjectReference&) override { return Call("Suspend"); }
  runtime::Error ShutdownGuest(const vim::ManagedObjectReference&) override {
    return Call("ShutdownGuest");
  }
  runtime::Error RebootGuest(const vim::ManagedObjectReference&) override {
    return Call("RebootGuest");
  }
  runtime::Result<std::string> PowerState(const vim::ManagedObjectReference&) override {
    ++stateReads;
    // Copied before the pop, which destroys the front entry. A script of on, error, off yields
    // those three in turn and then off for each further read.
    auto s = states.front();
    if (states.size() > 1) states.pop_front();
    return s;
  }
  int stateReads = 0;

 private:
  runtime::Error Call(const char* name) {
    // Recorded before the error is returned, so a failed operation appears in calls too.
    calls.push_back(name);
    return opError;
  }
};

// An inventory that returns its fixed list whatever references are asked for, or err when that is
// set. The list is copied out, so a test may change vms or err between two calls.
class ListedMachines final : public inventory::MOService {
 public:
  std::vector<vim::types::VirtualMachine> vms;
  runtime::Error err;
  runtime::Result<vim::types::VirtualMachine> VirtualMachine(
      const runtime::Context&, const vim::Session&,
      const vim::ManagedObjectReference&) const override {
    // A lookup of a single machine gives an error, so code that took this route would not pass
    // unnoticed.
    return runtime::Error::New("not used");
  }
  runtime::Result<std::vector<vim::types::VirtualMachine>> VirtualMachines(
      const runtime::Context&, const vim::Session&,
      const std::vector<vim::ManagedObjectReference>&) const override {
    if (err) return err;
    return vms;
  }
};

// The default instance id equals the instanceUuid of the target in the handler test, so a request
// is found there unless another id is passed.
ManageActions Request(std::string action, std::string instance = "inst-1") {
  ManageActions r;
  r.ActionType = std::move(action);
  r.InstanceID = std::move(instance);
  r.GuestName = "vm-a";
  return r;
}

// One millisecond per wait keeps the tests quick; even the case that runs through all seven
// shutdown polls takes only a few milliseconds of waiting.
ActionWaits ShortWaits() {
  ActionWaits w;
  w.shutdownPoll = milliseconds(1);
  w.rebootWait = milliseconds(1);
  return w;
}

const vim::ManagedObjectReference kVm{"VirtualMachine", "vm-1"};

TEST(ExecutePowerAction, EachActionAndStateLeadsToItsOperationOrARefusal) {
  struct Case {
    const char* action;
    const char* state;
    const char* call;  // nullptr: refused without any operation
  };
  // START-VM and RESUME-VM both lead to PowerOn and are refused on a running machine. RESTART-VM
  // is passed on in either listed state, so a machine that is off is left for the server to judge.
  // An unknown or empty action is refused like a wrong state.
  const Case cases[] = {
      {"START-VM", "poweredOff", "PowerOn"},
      {"START-VM", "suspended", "PowerOn"},
      {"START-VM", "poweredOn", nullptr},
      {"RESUME-VM", "poweredOff", "PowerOn"},
      {"RESUME-VM", "poweredOn", nullptr},
      {"STOP-VM", "poweredOn", "PowerOff"},
      {"STOP-VM", "suspended", "PowerOff"},
      {"STOP-VM", "poweredOff", nullptr},
      {"SHUTDOWN-VM", "poweredOn", "ShutdownGuest"},
      {"SHUTDOWN-VM", "poweredOff", nullptr},
      {"PAUSE-VM", "poweredOn", "Suspend"},
      {"PAUSE-VM", "suspended", nullptr},
      {"RESTART-VM", "poweredOn", "RebootGuest"},
      {"RESTART-VM", "poweredOff", "RebootGuest"},
      {"REBOOT", "poweredOn", nullptr},
      {"", "suspended", nullptr},
  };
  actionService svc(std::make_shared<ListedMachines>(), ShortWaits());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " on " + c.state);
    ScriptedOps ops;
    ops.states = {std::string("poweredOff")};  // the shutdown's polls see it off
    // The decision rests on the state passed in, not on the script: the machine reads poweredOff
    // throughout, yet STOP-VM with "poweredOn" leads to PowerOff.
    runtime::Error err = svc.executePowerAction(c.state, ops, kVm, Request(c.action));
    if (c.call == nullptr) {
      EXPECT_TRUE(ops.calls.empty());
      EXPECT_EQ(
          err.Text(),
          std::string("Power Action Request not supported, current state of vm is ") + c.state);
      EXPECT_EQ(FaultOf(err), ActionFault::kRefused);
    } else {
      EXPECT_TRUE(err.ok()) << err.Text();
      // Comparing the whole list shows that exactly one operation ran, with nothing before or
      // after it.
      EXPECT_EQ(ops.calls, std::vector<std::string>{c.call});
    }
  }
}

TEST(ExecutePowerAction, OperationFaultIsReturnedAndAStateFaultCountsAsRefused) {
  actionService svc(std::make_shared<ListedMachines>(), ShortWaits());
  ScriptedOps ops;
  // STOP-VM is allowed for a suspended machine, so the refusal comes from the server this time.
  // The InvalidPowerState fault makes it count as refused, while its text is passed on unchanged.
  ops.opError = vim::MakeFault("ServerFaultCode", "The attempted operation cannot be performed",
                               "InvalidPowerState");
  runtime::Error err = svc.executePowerAction("suspended", ops, kVm, Request("STOP-VM"));
  EXPECT_EQ(err.Text(), ops.opError.Text());
  EXPECT_EQ(FaultOf(err), ActionFault::kRefused);

  // A plain error carries no state fault and counts as failed, so a caller can tell a broken
  // connection from a refusal.
  ops.opError = runtime::Error::New("connection reset");
  err = svc.executePowerAction("poweredOn", ops, kVm, Request("RESTART-VM"));
  EXPECT_EQ(err.Text(), "connection reset");
  EXPECT_EQ(FaultOf(err), ActionFault::kFailed);
}

TEST(ShutdownGuest, SucceedsAtTheFirstPollThatReadsPoweredOffAndFailedReadsCountAsNotYet) {
  actionService svc(std::make_shared<ListedMachines>(), ShortWaits());
  ScriptedOps ops;
  // Poll one reads poweredOn, poll two fails and counts as not yet, poll three reads poweredOff
  // and ends the wait: three reads in all.
  ops.states = {std::string("poweredOn"), runtime::Error::New("read failed"),
                std::string("poweredOff")};
  runtime::Error err = svc.executePowerAction("poweredOn", ops, kVm, Request("SHUTDOWN-VM"));
  EXPECT_TRUE(err.ok()) << err.Text();
  EXPECT_EQ(ops.stateReads, 3);
}

TEST(ShutdownGuest, GivesUpAfterSevenPolls) {
  actionService svc(std::make_shared<ListedMachines>(), ShortWaits());
  ScriptedOps ops;
  // The single entry repeats, so the machine never goes off. The seventh poll is the last, and
  // then the timeout error is returned although the shutdown request itself succeeded.
  ops.states = {std::string("poweredOn")};
  runtime::Error err = svc.executePowerAction("poweredOn", ops, kVm, Request("SHUTDOWN-VM"));
  EXPECT_EQ(err.Text(),
            "ShutDown Guest Power Action Timeout, Expected State not matched within time");
  EXPECT_EQ(ops.stateReads, 7);
}

TEST(ShutdownGuest, AFailedRequestIsReturnedWithoutPolling) {
  actionService svc(std::make_shared<ListedMachines>(), ShortWaits());
  ScriptedOps ops;
  // With the request itself refused there is nothing to wait for, so the error comes back before
  // the first state read.
  ops.opError = runtime::Error::New("tools not running");
  runtime::Error err = svc.executePowerAction("poweredOn", ops, kVm, Request("SHUTDOWN-VM"));
  EXPECT_EQ(err.Text(), "tools not running");
  EXPECT_EQ(ops.stateReads, 0);
}

TEST(HandlerPowerActions, FindsTheMachineByInstanceIdAndReadsItsState) {
  auto machines = std::make_shared<ListedMachines>();
  // Placed before the target, so the search has to step over an unset config instead of reading
  // through it.
  vim::types::VirtualMachine bare;  // no configuration: passed over
  bare.self = {"VirtualMachine", "vm-0"};
  vim::types::VirtualMachine target;
  target.self = kVm;
  target.config.emplace();
  target.config->instanceUuid = "inst-1";
  machines->vms = {bare, target};

  // Shared with the service through the factory below, so the test can change the script between
  // calls and read the recorded operations afterwards.
  auto ops = std::make_shared<ScriptedOps>();
  ops->states = {std::string("poweredOff")};
  actionService svc(machines, ShortWaits(), [ops](const vim::Session&) { return ops; });
  // The scripted parts never touch the session.
  const vim::Session noSession(nullptr, "7.0");
  vim::types::HostSystem host;

  // The target carries no power state of its own, so the "poweredOff" that permits START-VM must
  // come from PowerState.
  ActionResult r =
      svc.HandlerPowerActions(runtime::Context::Background(), noSession, host, Request("START-VM"));
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.err.ok()) << r.err.Text();
  EXPECT_EQ(ops->calls, std::vector<std::string>{"PowerOn"});

  r = svc.HandlerPowerActions(runtime::Context::Background(), noSession, host,
                              Request("START-VM", "other"));
  // An unknown instance id is not an error: found is false and err stays empty, which lets a
  // caller go on looking elsewhere.
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(r.err.ok());

  ops->states = {runtime::Error::New("state unreadable")};
  r = svc.HandlerPowerActions(runtime::Context::Background(), noSession, host, Request("STOP-VM"));
  // The machine was found before its state read failed, so found stays true beside the error.
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.err.Text(), "state unreadable");

  machines->err = runtime::Error::New("retrieve failed");
  r = svc.HandlerPowerActions(runtime::Context::Background(), noSession, host, Request("STOP-VM"));
  // Here the list itself could not be read. found is false as for an unknown machine, so only err
  // tells the two apart and must be looked at first.
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.err.Text(), "retrieve failed");
}

}  // namespace
}  // namespace vmwp::vmware::manage
