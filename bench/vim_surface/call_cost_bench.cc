// What one SOAP call costs this client against what it costs the simulator
// to serve it, read from /proc in the same run, for the three shapes of call
// a collection is made of:
//
//   small    a property read with a small answer (the session manager's
//            currentSession) on an open connection: the fixed cost of a
//            call, libcurl, TLS records, the envelope and its answer;
//   login    Login and Logout on an open connection;
//   fresh    a new connection per call (TCP and TLS handshake) for the same
//            small read, as the kinds of a cycle that start together do;
//   large    every VM's summary, config and guest in one batched retrieval:
//            the cost per byte of an answer.
//
//   vim_call_cost_bench [VMS (200)] [CALLS (400)]
//
// The simulator is untraced (tracing costs it CPU) and in ESXi mode. The
// machines are shared and noisy: read the ratios.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cpu_time.h"
#include "support/vcsim.h"
#include "vim/inventory/list_view.h"
#include "vim/inventory/retrieve.h"
#include "vim/session.h"
#include "vim/trust_store.h"
#include "vim/types/host.h"
#include "vim/types/vm.h"
#include "vim/view.h"

namespace {

using namespace vmwp;
using namespace vmwp::vim;

struct Cost {
  double ours = 0;
  double simulator = 0;
};

// Runs `work` `times` times; false when one failed.
bool Measure(pid_t sim, int times, const std::function<runtime::Error()>& work, Cost* cost) {
  const double ours0 = testsupport::SelfCpuSeconds();
  const double sim0 = testsupport::ProcessCpuSeconds(sim);
  for (int i = 0; i < times; ++i) {
    if (runtime::Error err = work()) {
      std::fprintf(stderr, "%s\n", err.Text().c_str());
      return false;
    }
  }
  cost->ours = testsupport::SelfCpuSeconds() - ours0;
  cost->simulator = testsupport::ProcessCpuSeconds(sim) - sim0;
  return true;
}

void Print(const char* name, int times, const char* unit, double scale, const Cost& c) {
  std::printf("%-7s %6d  ours %9.1f %s  simulator %9.1f %s  ratio %.2f\n", name, times,
              c.ours / times * scale, unit, c.simulator / times * scale, unit,
              c.simulator > 0 ? c.ours / c.simulator : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int vms = argc > 1 ? std::atoi(argv[1]) : 200;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 400;
  testsupport::VcsimOptions options;
  options.esx = true;
  options.flags = {"-vm", std::to_string(vms)};
  auto sim = testsupport::Vcsim::Start(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "vcsim: %s\n", sim.error().Text().c_str());
    return 1;
  }
  const pid_t pid = (*sim)->pid();
  const TlsSettings tls{false, (*sim)->ca_file()};
  auto ctx = runtime::Context::Background();
  auto session = Session::Connect(ctx, (*sim)->url(), tls);
  if (!session.ok()) {
    std::fprintf(stderr, "connect: %s\n", session.error().Text().c_str());
    return 1;
  }
  const Session& s = **session;

  auto small = [&]() -> runtime::Error {
    auto active = SessionIsActive(ctx, s);
    if (!active.ok()) return active.error();
    return *active ? runtime::Error() : runtime::Error::New("session not active");
  };
  auto login = [&]() -> runtime::Error {
    auto other = Session::Connect(ctx, (*sim)->url(), tls);
    if (!other.ok()) return other.error();
    return (*other)->Logout(ctx);
  };
  // A CA file of its own (a copy of the same certificate) gives a transport
  // that shares no pooled connection, nor TLS session, with the others; the
  // copies are made before the measurement. Reading the copy is measured on
  // its own ("trust") and taken off.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vmwp-call-cost-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> cas;
  for (int i = 0; i < calls / 2; ++i) {
    cas.push_back((dir / ("ca" + std::to_string(i) + ".pem")).string());
    std::filesystem::copy_file((*sim)->ca_file(), cas.back());
  }
  size_t next_ca = 0;
  std::vector<Trust> trusts;  // kept, as a transport keeps its own
  auto trust = [&]() -> runtime::Error {
    trusts.push_back(Trust::Of(TlsSettings{false, cas.at(next_ca++)}));
    return trusts.back().error();
  };
  auto fresh = [&]() -> runtime::Error {
    auto other = Session::Open(ctx, (*sim)->sdk_url(), TlsSettings{false, cas.at(next_ca++)});
    return other.ok() ? runtime::Error() : other.error();
  };
  std::vector<ManagedObjectReference> refs;
  auto large = [&]() -> runtime::Error {
    return inventory::WithListView(ctx, s, refs, [&](const ManagedObjectReference&) {
      auto all = inventory::RetrieveObjects<types::VirtualMachine>(ctx, s, refs, "VirtualMachine",
                                                                   {"summary", "config", "guest"});
      if (!all.ok()) return all.error();
      return all->size() == refs.size() ? runtime::Error()
                                        : runtime::Error::New("VMs missing from the answer");
    });
  };

  auto view = CreateContainerView(ctx, s, s.content().rootFolder, {"HostSystem"}, true);
  if (!view.ok()) return 1;
  auto hosts = RetrieveFromView(ctx, s, *view, "HostSystem", {"vm"});
  if (!hosts.ok() || hosts->objects.size() != 1) return 1;
  auto host = inventory::DecodeContent<types::HostSystem>(hosts->objects.front());
  if (!host.ok() || !host->vm) return 1;
  refs = *host->vm;

  // Warm both sides up (the simulator's first answers build its caches).
  for (int i = 0; i < 20; ++i) {
    if (small() || login()) return 1;
  }
  if (large()) return 1;

  Cost c;
  std::printf("%d VMs; per call (large: per retrieval of all VMs)\n", vms);
  if (!Measure(pid, calls, small, &c)) return 1;
  Print("small", calls, "us", 1e6, c);
  if (!Measure(pid, calls / 4, login, &c)) return 1;
  Print("login", calls / 4, "us", 1e6, c);
  Cost t;
  if (!Measure(pid, calls / 4, trust, &t)) return 1;
  Print("trust", calls / 4, "us", 1e6, t);
  if (!Measure(pid, calls / 4, fresh, &c)) return 1;
  Print("fresh", calls / 4, "us", 1e6, c);
  c.ours -= t.ours;
  c.simulator -= t.simulator;
  Print("- trust", calls / 4, "us", 1e6, c);
  if (!Measure(pid, 10, large, &c)) return 1;
  Print("large", 10, "ms", 1e3, c);
  std::filesystem::remove_all(dir);
  return 0;
}
