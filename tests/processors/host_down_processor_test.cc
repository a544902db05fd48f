/*
 * Runs HostDownProcessor on status queues that the tests fill and close themselves, with a
 * RecordingAgentClient in place of the agent and a captured log. Records go in through
 * StatusQueue::Send, come out as entries in Sent(), and each outcome is also checked by its log
 * text. Handle serves one queue until it closes or the context ends, while Follow moves on to the
 * next queue. Where the processor runs as a task, the tests wait on the fixture's wait group
 * before they make their final checks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "json/record.h"
#include "logger/log_capture.h"
#include "processors/host_down_processor.h"
#include "registration/recording_agent_client.h"
#include "runtime/task.h"
#include "support/eventually.h"

namespace vmwp::processors {
namespace {

using logger::testing::CaptureLog;
using registration::testing::RecordingAgentClient;

constexpr const char* kTx = "5d1c7a9e-8b2f-4e3a-9c6d-7e8f9a0b1c2d";

// Fields not set here still reach the wire: the expected body further down has empty strings for
// eventType, uuid and hostname, and a year 1 timestamp.
model::HostStatus Down(const std::string& address) {
  model::HostStatus s;
  s.Type = "ESXi";
  s.State = "poweredOff";
  s.Address = address;
  s.Error = "unexpected response code 404";
  return s;
}

// Serves a single run: the constructor adds one to `wg`, and the processor gives it back when
// Handle or Follow ends, which is what lets wg.Wait() return. A second run on the same fixture
// would need another Add().
struct Fixture {
  explicit Fixture(const std::string& name) : log(CaptureLog(name)) {
    config::AgentPath paths;
    paths.Data = "/custom/data";
    processor = std::make_shared<HostDownProcessor>(paths, agent, &wg, log.log);
    wg.Add();
  }
  // Member order matters: `agent` and `wg` are initialised before the constructor body passes them
  // to the processor, and `processor`, declared last, is released first, while the wait group it
  // points to still exists.
  logger::testing::CapturedLog log;
  std::shared_ptr<RecordingAgentClient> agent = std::make_shared<RecordingAgentClient>();
  runtime::WaitGroup wg;
  std::shared_ptr<HostDownProcessor> processor;
};

// Handle runs on the test's own thread here, which works because a closed, empty queue makes it
// return without waiting.
TEST(HostDownProcessorTest, ClosedQueueEndsItWithTwoEntries) {
  Fixture f("host-down-closed");
  StatusQueue queue;
  queue.Close();
  f.processor->Handle(runtime::Context::Background(), queue, kTx);
  f.wg.Wait();
  auto lines = f.log.out->Writes();
  ASSERT_EQ(lines.size(), 2u) << f.log.Text();
  EXPECT_NE(lines[0].find("host-down-processor: started"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("INFO"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("host-down-processor: channel closed, processor stopped"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("DEBUG"), std::string::npos) << lines[1];
  EXPECT_TRUE(f.agent->Sent().empty());
}

// The queue stays open and empty, so the context is the one thing that can end the run. Whether
// cancel() comes before or after Handle starts to wait, the result must be the same.
TEST(HostDownProcessorTest, EndedContextStopsItWhileWaiting) {
  Fixture f("host-down-ctx");
  StatusQueue queue;
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  runtime::Go([&, ctx = ctx] { f.processor->Handle(ctx, queue, kTx); });
  cancel();
  f.wg.Wait();
  runtime::WaitTasks();
  EXPECT_TRUE(f.log.Has("host-down-processor: context is dead, processor stopped")) << f.log.Text();
  EXPECT_FALSE(queue.Closed());
}

TEST(HostDownProcessorTest, RecordsAreSentWrappedAndFailuresLogged) {
  Fixture f("host-down-records");
  f.agent->Script({registration::testing::Status(200), registration::testing::Status(500),
                   runtime::Error::New("did not reach the agent core: refused")});
  StatusQueue queue;
  // Started before the sends, so a Send that has to wait for a reader will find one.
  runtime::Go([&] { f.processor->Handle(runtime::Context::Background(), queue, kTx); });
  for (const char* address : {"10.0.0.5", "10.0.0.6", "10.0.0.7"}) {
    ASSERT_TRUE(queue.Send(Down(address)));
  }
  queue.Close();
  f.wg.Wait();
  runtime::WaitTasks();

  auto sent = f.agent->Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "SendJSON");
  EXPECT_EQ(sent[0].path, "/custom/data");
  EXPECT_EQ(sent[0].txid, kTx);
  // The record is wrapped in an object under the key "Message".
  EXPECT_EQ(sent[0].body, R"({"Message":{"type":"ESXi","eventType":"","uuid":"","hostname":"",)"
                          R"("hoststate":"poweredOff","eventTimestampUtc":"0001-01-01T00:00:00Z",)"
                          R"("address":"10.0.0.5","error":"unexpected response code 404"}})");
  EXPECT_TRUE(f.log.Has(R"(host-down-processor: received status changed for host "10.0.0.5")"));
  EXPECT_TRUE(f.log.Has("host-down-processor: sending event to '/custom/data'"));
  EXPECT_TRUE(f.log.Has(R"(host-down-processor: failed to submit status changed for host )"
                        R"("10.0.0.6" - server response code 500)"))
      << f.log.Text();
  EXPECT_TRUE(f.log.Has(R"(failed to submit status changed for host "10.0.0.7" - )"
                        R"(did not reach the agent core: refused)"))
      << f.log.Text();
  // Only failure entries put " -" and a reason after the quoted address, so this pattern is absent
  // for the host whose submission succeeded.
  EXPECT_FALSE(f.log.Has(R"(for host "10.0.0.5" -)"));
  EXPECT_TRUE(f.log.Has("host-down-processor: channel closed, processor stopped"));
}

// Follow gets a function instead of a queue and calls it again once the queue it was reading has
// closed, so the processor survives a rebuild that replaces the queue.
TEST(HostDownProcessorTest, FollowReadsEveryGenerationsQueueUntilTheContextEnds) {
  Fixture f("host-down-follow");
  std::mutex mu;
  // Capacity 1 lets each Send below finish even if Follow has not yet picked up the new queue.
  std::vector<StatusQueue> generations{StatusQueue(1)};
  // Called from both this thread and the Follow task, hence the lock around a vector that grows.
  // It returns a StatusQueue by value, and the test relies on such a copy still reaching the same
  // underlying queue.
  auto current = [&] {
    std::lock_guard lock(mu);
    return generations.back();
  };
  auto [ctx, cancel] = runtime::WithCancel(runtime::Context::Background());
  runtime::Go([&, ctx = ctx] { f.processor->Follow(ctx, current, kTx); });
  ASSERT_TRUE(current().Send(Down("10.0.0.1")));
  ASSERT_TRUE(testsupport::Eventually([&] { return f.agent->Sent().size() == 1; }));
  // A rebuild: the next queue becomes current, then the old one closes.
  StatusQueue first = current();
  {
    std::lock_guard lock(mu);
    generations.push_back(StatusQueue(1));
  }
  first.Close();
  ASSERT_TRUE(current().Send(Down("10.0.0.2")));
  ASSERT_TRUE(testsupport::Eventually([&] { return f.agent->Sent().size() == 2; })) << f.log.Text();
  // A closed queue with no successor yet is looked at again, not spun on.
  StatusQueue second = current();
  // From here until the next push_back, `current` keeps returning a closed queue. The 250 ms pause
  // gives Follow time to look at it repeatedly.
  second.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  {
    std::lock_guard lock(mu);
    generations.push_back(StatusQueue(1));
  }
  ASSERT_TRUE(current().Send(Down("10.0.0.3")));
  ASSERT_TRUE(testsupport::Eventually([&] { return f.agent->Sent().size() == 3; }));
  cancel();
  f.wg.Wait();
  runtime::WaitTasks();
  // Unlike Handle, Follow writes no entry for a closed queue, since a closed queue does not end
  // its run.
  EXPECT_EQ(f.log.Text().find("channel closed"), std::string::npos) << f.log.Text();
  EXPECT_TRUE(f.log.Has("host-down-processor: context is dead, processor stopped"));
  // An exact count, so an entry repeated on each look at the closed queue would show up here.
  EXPECT_EQ(f.log.out->Writes().size(), 10u) << f.log.Text();
}

// The first of the four paths is the one records are sent to. The wait group is null, so Handle
// must also work without one, and it runs on this thread: the record is buffered, the queue
// closed, and Handle still delivers the record before it returns.
TEST(HostDownProcessorTest, ConstructorSlotBuildsFromThePathsInOrder) {
  auto agent = std::make_shared<RecordingAgentClient>();
  auto processor = New("/d", "/r", "/h", "/w", agent, nullptr);
  ASSERT_NE(processor, nullptr);
  StatusQueue queue(1);
  ASSERT_TRUE(queue.Send(Down("10.0.0.8")));
  queue.Close();
  processor->Handle(runtime::Context::Background(), queue, kTx);
  auto sent = agent->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/d");
}

}  // namespace
}  // namespace vmwp::processors
