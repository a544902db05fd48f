/*
 * Drives real /bin/sh children through RunCommand and Process, and checks exit status, captured
 * output, time-outs and clean-up. The long-lived scripts end in exec sleep, which turns the shell
 * itself into the sleeper: the pid the test knows is then the one process to kill, with no
 * grandchild left holding the output pipes.
 */
#include "support/process.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace vmwp::testsupport {
namespace {

using namespace std::chrono_literals;

ProcessSpec Shell(std::string script) {
  return ProcessSpec{{"/bin/sh", "-c", script}, {}, false};
}

// Signal 0 delivers nothing and only asks whether the pid exists. An ended child that nobody has
// waited for still exists as a zombie, so false here means it was reaped, not merely killed.
bool Alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

struct RunCase {
  std::string name;
  ProcessSpec spec;
  ExitStatus want;
  std::string out;
  std::string err;
};

TEST(RunTest, ReportsStatusAndOutput) {
  ProcessSpec with_env = Shell("printf '%s' \"$VMWP_PROBE\"");
  with_env.env["VMWP_PROBE"] = "from the test";
  // Run without a shell: printf gets a backslash and an n as two characters and turns them into
  // the newline that the case expects.
  ProcessSpec from_path{{"printf", "a\\nb"}, {}, false};
  ExitStatus ok{true, 0, 0};
  // The wanted status lists exited, code, signal. A child ended by a signal has no exit code, so
  // its code stays at the default -1.
  const RunCase cases[] = {
      {"exit code", Shell("exit 3"), {true, 3, 0}, "", ""},
      {"both streams", Shell("echo out; echo err >&2"), ok, "out\n", "err\n"},
      {"environment", with_env, ok, "from the test", ""},
      {"program from PATH", from_path, ok, "a\nb", ""},
      {"killed by a signal", Shell("kill -TERM $$"), {false, -1, SIGTERM}, "", ""},
      {"stdin is empty", Shell("cat; echo done"), ok, "done\n", ""},
      // More than a pipe holds: the child must never block on its output.
      {"large output", Shell("head -c 1000000 /dev/zero | tr '\\0' x"), ok,
       std::string(1000000, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RunCommand(c.spec, 10s);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->status.exited, c.want.exited);
    EXPECT_EQ(r->status.code, c.want.code);
    EXPECT_EQ(r->status.signal, c.want.signal);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

TEST(RunTest, MissingProgramIsAnError) {
  auto r = RunCommand({{"/nonexistent/program"}, {}, false}, 5s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Text().find("/nonexistent/program"), std::string::npos) << r.error().Text();
}

TEST(RunTest, TimeoutKillsTheChild) {
  auto r = RunCommand(Shell("echo started; exec sleep 30"), 3s);
  // The error text must carry what the child printed before the time-out; three seconds leave the
  // shell ample time to print it.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Text().find("started"), std::string::npos) << r.error().Text();
}

TEST(ProcessTest, WaitForLineThenKill) {
  auto p = Process::Spawn(Shell("echo booting; echo 'ready on 4711'; exec sleep 30"));
  ASSERT_TRUE(p.ok()) << p.error().Text();
  auto line = (*p)->WaitForLine([](std::string_view l) { return l.starts_with("ready"); }, 10s);
  ASSERT_TRUE(line.ok()) << line.error().Text();
  EXPECT_EQ(*line, "ready on 4711");

  pid_t pid = (*p)->pid();
  EXPECT_TRUE(Alive(pid));
  // Running out of time must leave the child alive; the Kill below then reports signal 9 and not
  // an earlier end.
  auto early = (*p)->Wait(50ms);
  EXPECT_FALSE(early.ok()) << "a sleeping child was reported as ended";
  ExitStatus st = (*p)->Kill();
  EXPECT_FALSE(st.exited);
  EXPECT_EQ(st.signal, SIGKILL);
  EXPECT_FALSE(Alive(pid)) << "killed child not reaped";
  // After reaping, the system may give the pid to another process, so Signal must refuse.
  EXPECT_FALSE((*p)->Signal(SIGTERM).ok());
}

TEST(ProcessTest, WaitForLineFailsOnTimeoutAndOnEndOfOutput) {
  auto slow = Process::Spawn(Shell("echo partial; exec sleep 30"));
  ASSERT_TRUE(slow.ok()) << slow.error().Text();
  auto never = [](std::string_view l) { return l == "ready"; };
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE((*slow)->WaitForLine(never, 200ms).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);

  auto quits = Process::Spawn(Shell("echo bye"));
  ASSERT_TRUE(quits.ok()) << quits.error().Text();
  // The echo ends long before 30 s, so the failure must come from the closed output, which the
  // error text has to say.
  auto r = (*quits)->WaitForLine(never, 30s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Text().find("closed"), std::string::npos) << r.error().Text();
}

TEST(ProcessTest, ChildSeesEndOfInputWhenStdinCloses) {
  ProcessSpec spec = Shell("cat; echo eof");
  spec.stdin_pipe = true;
  auto p = Process::Spawn(spec);
  ASSERT_TRUE(p.ok()) << p.error().Text();
  EXPECT_FALSE((*p)->Wait(100ms).ok()) << "child did not wait for its input";
  (*p)->CloseStdin();
  auto st = (*p)->Wait(10s);
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_TRUE(st->Success());
  EXPECT_EQ((*p)->Stdout(), "eof\n");
}

TEST(ProcessTest, DestructorKillsAndReaps) {
  pid_t pid;
  {
    auto p = Process::Spawn(Shell("exec sleep 30"));
    ASSERT_TRUE(p.ok()) << p.error().Text();
    pid = (*p)->pid();
    ASSERT_TRUE(Alive(pid));
  }
  EXPECT_FALSE(Alive(pid));
}

// Children spawned from several threads at once each get only their own
// pipes: a stdin pipe leaking into a sibling would keep "cat" from ending.
TEST(ProcessTest, ConcurrentSpawnsKeepTheirPipes) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector never changes size, so no lock is
  // needed; the results are read after the joins.
  std::vector<std::string> failures(8);
  for (size_t i = 0; i < failures.size(); ++i) {
    threads.emplace_back([i, &failures] {
      ProcessSpec spec = Shell("cat; echo " + std::to_string(i));
      spec.stdin_pipe = true;
      auto p = Process::Spawn(spec);
      if (!p.ok()) {
        failures[i] = p.error().Text();
        return;
      }
      // Holds the pipe open while the sibling threads spawn, so that an inherited write end would
      // show up as a time-out in Wait.
      std::this_thread::sleep_for(20ms);
      (*p)->CloseStdin();
      auto st = (*p)->Wait(10s);
      if (!st.ok())
        failures[i] = st.error().Text();
      else if ((*p)->Stdout() != std::to_string(i) + "\n")
        failures[i] = "output " + (*p)->Stdout();
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i], "") << "child " << i;
}

}  // namespace
}  // namespace vmwp::testsupport
