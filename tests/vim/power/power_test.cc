// Power operations and task waits: the simulator for the operations and
// their faults, server-like answers for what it lacks (RebootGuest, slow
// tasks, real fault texts).
#include "vim/power/power.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/background.h"
#include "support/vcsim.h"
#include "vim/fault.h"
#include "vim/inventory/fake_endpoint.h"
#include "vim/property_collector.h"
#include "vim/view.h"

namespace vmwp::vim::power {
namespace {

using testing::CannedReply;
using testing::FakeEndpoint;
using testing::Ok;
using testing::SeenRequest;
using testsupport::Vcsim;
using testsupport::VcsimOptions;

using testsupport::Bg;

// Runs power operations and checks the error each returns together with the state the machine is
// left in. The fixture gives each of its tests a fresh simulator, a session and the list of
// machines; the other tests script a FakeEndpoint whose handlers answer by method name and can
// inspect the request. Operations that start a task are followed until the task ends, so these
// short pauses of 5 and 20 milliseconds keep the polling from slowing the tests down. Guest
// requests such as RebootGuest take no wait options.
const TaskWaitOptions kQuick{std::chrono::milliseconds(5), std::chrono::milliseconds(20)};

// The virtual machines the session sees.
std::vector<ManagedObjectReference> Vms(const Session& session) {
  std::vector<ManagedObjectReference> out;
  auto view =
      CreateContainerView(Bg(), session, session.content().rootFolder, {"VirtualMachine"}, true);
  EXPECT_TRUE(view.ok()) << view.error().Text();
  // The EXPECT above does not leave the function, so a failed view has to return here before it is
  // dereferenced. The empty list then fails the size check in SetUp.
  if (!view.ok()) return out;
  auto result = RetrieveFromView(Bg(), session, *view, "VirtualMachine", {"name"});
  EXPECT_TRUE(result.ok()) << result.error().Text();
  if (result.ok()) {
    for (const ObjectContent& o : result->objects) out.push_back(o.obj);
  }
  return out;
}

// A failed ASSERT in SetUp keeps gtest from running the test body, so the tests can use the
// members without checking them again.
class PowerVcsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VcsimOptions options;
    options.esx = true;
    auto sim = Vcsim::Start(std::move(options));
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    sim_ = std::move(sim).value();
    auto s = Session::Connect(Bg(), sim_->url(), TlsSettings{false, sim_->ca_file()});
    ASSERT_TRUE(s.ok()) << s.error().Text();
    session_ = *s;
    vms_ = Vms(*session_);
    // Two machines are the minimum: one is operated on, and another must be seen to stay
    // untouched.
    ASSERT_GE(vms_.size(), 2u);
  }

  // Members are destroyed in reverse order, so the fixture lets go of its session before the
  // simulator it talks to goes away.
  std::unique_ptr<Vcsim> sim_;
  std::shared_ptr<Session> session_;
  std::vector<ManagedObjectReference> vms_;
};

TEST_F(PowerVcsimTest, OperationsChangeTheStateAndRefusalsAreTheServersFault) {
  using Op =
      runtime::Error (*)(const runtime::Context&, const Session&, const ManagedObjectReference&);
  struct Step {
    std::string name;
    Op op;
    std::string want_fault;  // empty: success
    std::string want_state;
  };
  // The wrappers add the wait options that the three-argument Op has no room for. They capture
  // nothing, which is what lets them convert to a plain function pointer; ShutdownGuest already
  // has the right signature.
  auto on = [](const runtime::Context& c, const Session& s, const ManagedObjectReference& v) {
    return PowerOn(c, s, v, kQuick);
  };
  auto off = [](const runtime::Context& c, const Session& s, const ManagedObjectReference& v) {
    return PowerOff(c, s, v, kQuick);
  };
  auto suspend = [](const runtime::Context& c, const Session& s, const ManagedObjectReference& v) {
    return Suspend(c, s, v, kQuick);
  };
  // The rows form one sequence and cannot be reordered: each starts from the state the previous
  // one left. A refused step must repeat the state before it, as with the second power off, which
  // stays at poweredOff.
  const Step steps[] = {
      {"power on a running machine", on, "InvalidPowerState", "poweredOn"},
      {"power off", off, "", "poweredOff"},
      {"power off again", off, "InvalidPowerState", "poweredOff"},
      {"shut down a machine that is off", &ShutdownGuest, "InvalidPowerState", "poweredOff"},
      {"power on", on, "", "poweredOn"},
      {"suspend", suspend, "", "suspended"},
      {"suspend again", suspend, "InvalidPowerState", "suspended"},
      {"resume", on, "", "poweredOn"},
      {"shut the guest down", &ShutdownGuest, "", "poweredOff"},
  };
  const ManagedObjectReference& vm = vms_[0];
  auto state = PowerState(Bg(), *session_, vm);
  ASSERT_TRUE(state.ok()) << state.error().Text();
  // The first row expects a refusal because the machine already runs, so any other starting state
  // would make the whole table meaningless.
  ASSERT_EQ(*state, "poweredOn");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    runtime::Error err = step.op(Bg(), *session_, vm);
    // An Error converts to true when it holds a failure, hence EXPECT_FALSE for success.
    if (step.want_fault.empty()) {
      EXPECT_FALSE(err) << err.Text();
    } else {
      EXPECT_EQ(FaultType(err), step.want_fault) << err.Text();
      // The error must also name the machine, so that a failure among many can be traced to its
      // own.
      EXPECT_NE(err.Text().find(vm.value), std::string::npos) << err.Text();
    }
    // Read anew from the server after every step, refused ones included. There is no waiting here,
    // so the state has to be in place once the operation returns.
    state = PowerState(Bg(), *session_, vm);
    ASSERT_TRUE(state.ok()) << state.error().Text();
    EXPECT_EQ(*state, step.want_state);
  }
  // The other machine was left alone.
  EXPECT_EQ(PowerState(Bg(), *session_, vms_[1]).value(), "poweredOn");
}

TEST_F(PowerVcsimTest, AnUnknownMachineIsAnError) {
  const ManagedObjectReference gone{"VirtualMachine", "no-such-vm"};
  EXPECT_FALSE(PowerOff(Bg(), *session_, gone, kQuick).ok());
  EXPECT_FALSE(PowerState(Bg(), *session_, gone).ok());
}

// Several actions at once on one session: each wait follows its own task.
TEST_F(PowerVcsimTest, ConcurrentActionsOnOneSession) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread writes its own element and no
  // lock is needed.
  std::vector<runtime::Error> errors(vms_.size());
  for (size_t i = 0; i < vms_.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the thread runs.
    // The rest is captured by reference, which holds because all threads are joined before the
    // test returns.
    threads.emplace_back([&, i] {
      errors[i] = PowerOff(Bg(), *session_, vms_[i], kQuick);
      if (!errors[i]) errors[i] = PowerOn(Bg(), *session_, vms_[i], kQuick);
      // The outcome is turned round: a second power on must be refused, so its success is recorded
      // as an error and its refusal as none. This runs only if the power off and the first power
      // on both succeeded.
      if (!errors[i])
        errors[i] = PowerOn(Bg(), *session_, vms_[i], kQuick).ok()
                        ? runtime::Error::New("a second power on succeeded")
                        : runtime::Error();
    });
  }
  // The joins must come before the errors are read, as the threads write them.
  for (std::thread& t : threads) t.join();
  for (const runtime::Error& err : errors) EXPECT_FALSE(err) << err.Text();
}

// A real server's task: queued, running for a while, then failed.
TEST(TaskFixtureTest, WaitsThroughTheStatesAndReturnsTheRecordedFault) {
  std::atomic<int> looks{0};
  FakeEndpoint fake({
      {"PowerOnVM_Task",
       [](const SeenRequest&) {
         return Ok("PowerOnVM_Task", "<returnval type=\"Task\">task-1207</returnval>");
       }},
      {"RetrievePropertiesEx",
       [&](const SeenRequest& r) {
         EXPECT_NE(r.body.find("<pathSet>info.state</pathSet>"), std::string::npos);
         const char* states[] = {"queued", "running", "running", "error"};
         // Looks 0 to 3 answer queued, running, running, error. The cap keeps a further look from
         // reading past the array; it would get error again and show up in the count checked at
         // the end.
         int n = std::min(looks.fetch_add(1), 3);
         std::string props = "<propSet><name>info.state</name><val xsi:type=\"TaskInfoState\">" +
                             std::string(states[n]) + "</val></propSet>";
         // The fault comes only with the final state, in the same answer, so no extra request is
         // needed to fetch it.
         if (n == 3) {
           props +=
               "<propSet><name>info.error</name><val xsi:type=\"LocalizedMethodFault\"><fault "
               "xsi:type=\"InvalidPowerState\"><requestedState>poweredOn</requestedState>"
               "<existingState>poweredOn</existingState></fault><localizedMessage>The attempted "
               "operation cannot be performed in the current state (Powered on)."
               "</localizedMessage></val></propSet>";
         }
         return Ok("RetrievePropertiesEx",
                   "<returnval><objects><obj type=\"Task\">task-1207"
                   "</obj>" +
                       props + "</objects></returnval>");
       }},
  });
  ASSERT_TRUE(fake.session());
  runtime::Error err = PowerOn(Bg(), *fake.session(), {"VirtualMachine", "vm-42"}, kQuick);
  EXPECT_EQ(FaultType(err), "InvalidPowerState");
  // The text is built from the method, the machine's id and the localized message, while the
  // fault's type is available only through FaultType.
  EXPECT_EQ(err.Text(),
            "PowerOnVM_Task vm-42: The attempted operation cannot be performed in the current "
            "state (Powered on).");
  // Exactly four looks: the wait goes on through queued and running and stops at the first final
  // state.
  EXPECT_EQ(looks.load(), 4);
}

TEST(TaskFixtureTest, AWaitEndsWithItsContext) {
  // The task reports running on every look, so nothing but the context can end the wait.
  FakeEndpoint fake({{"RetrievePropertiesEx", [](const SeenRequest&) {
                        return Ok("RetrievePropertiesEx",
                                  "<returnval><objects><obj type=\"Task\">task-9</obj><propSet>"
                                  "<name>info.state</name><val xsi:type=\"TaskInfoState\">running"
                                  "</val></propSet></objects></returnval>");
                      }}});
  ASSERT_TRUE(fake.session());
  auto [ctx, cancel] = runtime::WithTimeout(Bg(), std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  // A pause far longer than the context: the wait must not sit it out.
  const TaskWaitOptions longPauses{std::chrono::seconds(60), std::chrono::seconds(60)};
  runtime::Error err = WaitForTask(ctx, *fake.session(), {"Task", "task-9"}, longPauses);
  cancel();
  // The caller gets the context's own error, not one about the task.
  EXPECT_TRUE(err.Is(runtime::DeadlineExceeded())) << err.Text();
  // Half of one pause: generous for a slow machine, yet too short for a wait that sleeps its 60
  // seconds before looking at the context.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(GuestRequestFixtureTest, RebootGuestIsARequestWithoutATask) {
  struct Case {
    std::string name;
    CannedReply reply;
    std::string want_fault;
  };
  // An empty answer is success. The second reply is an HTTP 500 whose body carries the fault, and
  // its type must be taken from the xsi:type in the detail, since the faultcode is just
  // ServerFaultCode.
  const Case cases[] = {
      {"accepted", Ok("RebootGuest", ""), ""},
      {"tools not running",
       {500,
        "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/"
        "soap/envelope/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
        "<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>Cannot complete "
        "operation because VMware Tools is not running in this virtual machine.</faultstring>"
        "<detail><ToolsUnavailableFault xmlns=\"urn:vim25\" xsi:type=\"ToolsUnavailable\"/>"
        "</detail></soapenv:Fault></soapenv:Body></soapenv:Envelope>",
        ""},
       "ToolsUnavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEndpoint fake({{"RebootGuest", [&](const SeenRequest& r) {
                          EXPECT_NE(r.body.find(">vm-42</_this>"), std::string::npos) << r.body;
                          return c.reply;
                        }}});
    ASSERT_TRUE(fake.session());
    runtime::Error err = RebootGuest(Bg(), *fake.session(), {"VirtualMachine", "vm-42"});
    EXPECT_EQ(FaultType(err), c.want_fault) << err.Text();
    if (!c.want_fault.empty()) {
      EXPECT_NE(err.Text().find("VMware Tools is not running"), std::string::npos);
    }
    // One request and nothing after it: no task is polled, and the refused request is not sent
    // again.
    EXPECT_EQ(fake.Methods(), std::vector<std::string>{"RebootGuest"});
  }
}

}  // namespace
}  // namespace vmwp::vim::power
