// What a message to the agent core costs the sender and the agent core: on
// a kept connection, and on a connection of its own (connect, peer check,
// accept and close around every message), against the agent-core
// stand-in as a real process.
//
// Each run sends MESSAGES messages of a record's size (1 KB of JSON) from
// SENDERS threads at once through one client, and reads the CPU time of
// this process (the sender) and of the stand-in, per message. It measures;
// it asserts nothing.
//
//   agent_send_bench [MESSAGES (4000)] [SENDERS (1 8)...]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent/unix_client.h"
#include "support/cpu_time.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using vmwp::agent::ClientOptions;
using vmwp::testsupport::ProcessCpuSeconds;

double SelfCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

struct Figures {
  double sender_us = 0, core_us = 0, wall_ms = 0;
  int failed = 0;
};

Figures Run(const std::string& socket, pid_t core, const ClientOptions& options, int messages,
            int senders) {
  auto client = vmwp::agent::NewClient(socket, options);
  if (!client.ok()) {
    std::fprintf(stderr, "%s\n", client.error().Text().c_str());
    std::exit(2);
  }
  const std::string body = "{\"data\":\"" + std::string(1000, 'x') + "\"}";
  std::atomic<int> next{0}, failed{0};
  const double self0 = SelfCpuSeconds(), core0 = ProcessCpuSeconds(core);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < senders; ++t) {
    threads.emplace_back([&] {
      while (next.fetch_add(1) < messages) {
        auto got = (*client)->Send("tx", "/vmware/data", body);
        if (!got.ok() || got->status != 200) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  Figures f;
  f.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  f.sender_us = (SelfCpuSeconds() - self0) * 1e6 / messages;
  f.core_us = (ProcessCpuSeconds(core) - core0) * 1e6 / messages;
  f.failed = failed.load();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 4000;
  std::vector<int> senders;
  for (int i = 2; i < argc; ++i) senders.push_back(std::atoi(argv[i]));
  if (senders.empty()) senders = {1, 8};

  vmwp::testsupport::TempDir dir("agent-send-bench");
  const std::string socket = dir.Child("core.sock");
  vmwp::testsupport::ProcessSpec spec;
  spec.argv = {VMWP_AGENT_CORE_STUB,      "serve", "--channel", socket, "--record",
               dir.Child("records.jsonl")};
  auto core = vmwp::testsupport::Process::Spawn(spec);
  if (!core.ok() ||
      !(*core)
           ->WaitForLine([](std::string_view l) { return l.find(" listening on ") != l.npos; },
                         std::chrono::seconds(10))
           .ok()) {
    std::fprintf(stderr, "the agent-core stand-in did not start\n");
    return 2;
  }
  ClientOptions kept;
  ClientOptions fresh;
  fresh.max_idle_connections = 0;
  std::printf("%d messages of 1 KB each run; CPU per message\n", messages);
  std::printf("| senders | connections | sender CPU | agent core CPU | wall | failed |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (int n : senders) {
    for (const auto& [name, options] :
         {std::pair{"kept", kept}, std::pair{"one per message", fresh}}) {
      Run(socket, (*core)->pid(), options, messages / 10, n);  // warm up
      Figures f = Run(socket, (*core)->pid(), options, messages, n);
      std::printf("| %d | %s | %.1f us | %.1f us | %.0f ms | %d |\n", n, name, f.sender_us,
                  f.core_us, f.wall_ms, f.failed);
    }
  }
  (*core)->Signal(SIGTERM);
  (*core)->Wait(std::chrono::seconds(10));
  return 0;
}
