// Retrieval and decoding of every virtual machine's summary, config and
// guest from simulators of 2000 and 10,000 VMs: this client's
// GetVirtualMachines against `govc object.collect` of the same properties on
// the same inventory, each run as a child process so that CPU time and peak
// memory (getrusage of the child) cover exactly one retrieval.
//
//   vmware_vm_retrieval_bench [ROUNDS [VMS...]]     (default: 3 2000 10000)
//
// Our child also reports the heap its decoded records still hold once the
// retrieval is done (what the caller keeps); peak memory minus that is the
// retrieval's own working memory, which should not grow with the inventory.
// Prints one line per run and, per size, the medians with their ratios. The
// machines are shared and noisy: read the ratios, not the absolute times.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  long records_kb = 0;     // ours only: heap the records hold afterwards
  long before_rss_kb = 0;  // ours only: resident before the retrieval, once connected
  bool ok = false;
};

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// The child's side: one retrieval through the plugin's client; the heap the
// records hold goes to `report`.
int RetrieveOnce(const std::string& address, const std::string& ca_file, size_t expected,
                 const std::string& report) {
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
  const long rss_before = ResidentKb();
  const size_t heap_before = HeapInUse();
  auto vms = (*client)->GetVirtualMachines(std::nullopt);
  const size_t heap_after = HeapInUse();
  if (!vms.ok()) {
    std::fprintf(stderr, "retrieve: %s\n", vms.error().Text().c_str());
    return 1;
  }
  if (vms->size() != expected) {
    std::fprintf(stderr, "retrieve: %zu VMs, expected %zu\n", vms->size(), expected);
    return 1;
  }
  std::ofstream(report) << (heap_after > heap_before ? (heap_after - heap_before) / 1024 : 0) << " "
                        << rss_before << "\n";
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

// One simulator of `vms` VMs; `rounds` runs of each, alternating. False
// when something failed.
bool MeasureSize(int vms, int rounds, const std::string& govc, const std::string& self,
                 std::vector<std::string>* summary) {
  testsupport::VcsimOptions options;
  options.esx = true;
  options.flags = {"-vm", std::to_string(vms)};
  options.ready_timeout = std::chrono::minutes(15);
  auto sim = testsupport::Vcsim::Start(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "vcsim: %s\n", sim.error().Text().c_str());
    return false;
  }
  const std::string tmp = std::filesystem::temp_directory_path().string();
  const std::string home = tmp + "/vmw-bench-govc-" + std::to_string(getpid());
  const std::string report = tmp + "/vmw-bench-records-" + std::to_string(getpid());

  const std::vector<std::string> ours = {
      self, "--retrieve", (*sim)->host_port(), (*sim)->ca_file(), std::to_string(vms), report};
  const std::vector<std::string> theirs = {govc, "object.collect", "-type",  "m",
                                           "/",  "summary",        "config", "guest"};
  const std::vector<std::string> govc_env = {
      "GOVC_URL=" + (*sim)->url(), "GOVC_TLS_CA_CERTS=" + (*sim)->ca_file(), "GOVC_INSECURE=false",
      "GOVC_PERSIST_SESSION=false", "GOVMOMI_HOME=" + home};

  std::vector<Usage> ours_runs, govc_runs;
  for (int i = 0; i < rounds; ++i) {
    // Alternate, so that drift of the shared machine hits both alike.
    Usage o = RunChild(ours, {});
    Usage g = RunChild(theirs, govc_env);
    if (!o.ok || !g.ok) {
      std::fprintf(stderr, "%d VMs round %d failed (ours ok=%d, govc ok=%d)\n", vms, i, o.ok, g.ok);
      return false;
    }
    std::ifstream(report) >> o.records_kb >> o.before_rss_kb;
    std::printf("%-6d %-6s %-5d %10.3f %12.1f %12.1f %12.1f\n", vms, "ours", i, o.cpu_seconds,
                o.peak_rss_kb / 1024.0, o.records_kb / 1024.0, o.before_rss_kb / 1024.0);
    std::printf("%-6d %-6s %-5d %10.3f %12.1f\n", vms, "govc", i, g.cpu_seconds,
                g.peak_rss_kb / 1024.0);
    std::fflush(stdout);
    ours_runs.push_back(o);
    govc_runs.push_back(g);
  }
  std::filesystem::remove_all(home);
  std::filesystem::remove(report);
  auto cpu = [](const Usage& u) { return u.cpu_seconds; };
  auto rss = [](const Usage& u) { return static_cast<double>(u.peak_rss_kb) / 1024.0; };
  auto records = [](const Usage& u) { return static_cast<double>(u.records_kb) / 1024.0; };
  auto working = [](const Usage& u) {
    return static_cast<double>(u.peak_rss_kb - u.records_kb) / 1024.0;
  };
  auto own = [](const Usage& u) {
    return static_cast<double>(u.peak_rss_kb - u.records_kb - u.before_rss_kb) / 1024.0;
  };
  const double oc = Median(ours_runs, cpu), gc = Median(govc_runs, cpu);
  const double om = Median(ours_runs, rss), gm = Median(govc_runs, rss);
  char line[512];
  std::snprintf(line, sizeof(line),
                "%d VMs, median of %d rounds\n"
                "  CPU time     ours %.3f s  govc %.3f s  ratio %.2f\n"
                "  peak memory  ours %.1f MB  govc %.1f MB  ratio %.2f\n"
                "  ours: records kept %.1f MB, peak minus records %.1f MB, of which %.1f MB "
                "above the connected process\n",
                vms, rounds, oc, gc, oc / gc, om, gm, om / gm, Median(ours_runs, records),
                Median(ours_runs, working), Median(ours_runs, own));
  summary->push_back(line);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--retrieve") == 0) {
    return RetrieveOnce(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10), argv[5]);
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 10000};

  auto govc = testsupport::FindGovcBinary();
  if (!govc.ok()) {
    std::fprintf(stderr, "govc: %s\n", govc.error().Text().c_str());
    return 1;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf("%-6s %-6s %-5s %10s %12s %12s %12s\n", "vms", "who", "round", "cpu_s", "peak_rss_MB",
              "records_MB", "before_MB");
  // Children inherit unwritten output.
  std::fflush(stdout);
  std::vector<std::string> summary;
  for (int vms : sizes) {
    if (!MeasureSize(vms, rounds, *govc, self, &summary)) return 1;
  }
  std::printf("\n");
  for (const std::string& s : summary) std::printf("%s", s.c_str());
  return 0;
}
