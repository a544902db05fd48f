// Retrieval and decoding of every virtual machine's summary, config and
// guest from a simulator of 2000 VMs: this client's GetVirtualMachines
// against `govc object.collect` of the same properties on the same
// inventory, each run as a child process so that CPU time and peak memory
// (getrusage of the child) cover exactly one retrieval.
//
//   vmware_vm_retrieval_bench [VMS] [ROUNDS]
//
// Prints one line per run and the medians with their ratio. The machines are
// shared and noisy: read the ratio, not the absolute times.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/holder.h"
#include "support/vcsim.h"
#include "vmware/new_client.h"

namespace {

using namespace vmwp;

struct Usage {
  double cpu_seconds = 0;
  long peak_rss_kb = 0;
  bool ok = false;
};

// The child's side: one retrieval through the plugin's client.
int RetrieveOnce(const std::string& address, const std::string& ca_file, size_t expected) {
  auto cfg = std::make_shared<config::Config>();
  cfg->TLSCAFile = ca_file;
  config::Holder().ReplaceConfig(cfg);
  model::Host host;
  host.Address = address;
  host.Username = "bench";
  host.Password = "bench";
  auto client = vmware::Newclient().NewClient(runtime::Context::Background(), host,
                                              vmware::SessionExpiryQueue());
  if (!client.ok()) {
    std::fprintf(stderr, "client: %s\n", client.error().Text().c_str());
    return 1;
  }
  auto vms = (*client)->GetVirtualMachines();
  if (!vms.ok()) {
    std::fprintf(stderr, "retrieve: %s\n", vms.error().Text().c_str());
    return 1;
  }
  if (vms->size() != expected) {
    std::fprintf(stderr, "retrieve: %zu VMs, expected %zu\n", vms->size(), expected);
    return 1;
  }
  return 0;
}

Usage RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Usage usage;
  pid_t pid = fork();
  if (pid < 0) return usage;
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return usage;
  usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  usage.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                      static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  usage.peak_rss_kb = ru.ru_maxrss;
  return usage;
}

template <class F>
double Median(std::vector<Usage> runs, F field) {
  std::vector<double> v;
  for (const auto& r : runs) v.push_back(field(r));
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--retrieve") == 0) {
    return RetrieveOnce(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
  }
  const int vms = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  testsupport::VcsimOptions options;
  options.esx = true;
  options.flags = {"-vm", std::to_string(vms)};
  options.ready_timeout = std::chrono::minutes(5);
  auto sim = testsupport::Vcsim::Start(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "vcsim: %s\n", sim.error().Text().c_str());
    return 1;
  }
  auto govc = testsupport::FindGovcBinary();
  if (!govc.ok()) {
    std::fprintf(stderr, "govc: %s\n", govc.error().Text().c_str());
    return 1;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string home =
      (std::filesystem::temp_directory_path() / ("vmw-bench-govc-" + std::to_string(getpid())))
          .string();

  const std::vector<std::string> ours = {self, "--retrieve", (*sim)->host_port(), (*sim)->ca_file(),
                                         std::to_string(vms)};
  const std::vector<std::string> theirs = {*govc, "object.collect", "-type",  "m",
                                           "/",   "summary",        "config", "guest"};
  const std::vector<std::string> govc_env = {
      "GOVC_URL=" + (*sim)->url(), "GOVC_TLS_CA_CERTS=" + (*sim)->ca_file(), "GOVC_INSECURE=false",
      "GOVC_PERSIST_SESSION=false", "GOVMOMI_HOME=" + home};

  std::vector<Usage> ours_runs, govc_runs;
  std::printf("%-6s %-5s %10s %12s\n", "who", "round", "cpu_s", "peak_rss_MB");
  for (int i = 0; i < rounds; ++i) {
    // Alternate, so that drift of the shared machine hits both alike.
    Usage o = RunChild(ours, {});
    Usage g = RunChild(theirs, govc_env);
    if (!o.ok || !g.ok) {
      std::fprintf(stderr, "round %d failed (ours ok=%d, govc ok=%d)\n", i, o.ok, g.ok);
      return 1;
    }
    std::printf("%-6s %-5d %10.3f %12.1f\n", "ours", i, o.cpu_seconds, o.peak_rss_kb / 1024.0);
    std::printf("%-6s %-5d %10.3f %12.1f\n", "govc", i, g.cpu_seconds, g.peak_rss_kb / 1024.0);
    ours_runs.push_back(o);
    govc_runs.push_back(g);
  }
  std::filesystem::remove_all(home);
  auto cpu = [](const Usage& u) { return u.cpu_seconds; };
  auto rss = [](const Usage& u) { return static_cast<double>(u.peak_rss_kb) / 1024.0; };
  const double oc = Median(ours_runs, cpu), gc = Median(govc_runs, cpu);
  const double om = Median(ours_runs, rss), gm = Median(govc_runs, rss);
  std::printf("\n%d VMs, median of %d rounds\n", vms, rounds);
  std::printf("CPU time     ours %.3f s  govc %.3f s  ratio %.2f\n", oc, gc, oc / gc);
  std::printf("peak memory  ours %.1f MB  govc %.1f MB  ratio %.2f\n", om, gm, om / gm);
  return 0;
}
