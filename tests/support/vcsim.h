// A running vSphere simulator (govmomi's vcsim) for integration tests, and
// govc pointed at it.
//
//   VcsimOptions options;
//   options.esx = true;
//   options.flags = {"-vm", "3"};
//   auto sim = Vcsim::Start(options);
//   ASSERT_TRUE(sim.ok()) << sim.error().Text();
//   client.Connect((*sim)->url(), (*sim)->ca_file());
//
// vcsim listens on 127.0.0.1 with a certificate of the test CA (test_tls.h),
// so clients keep TLS verification on. Binaries come from VcsimOptions, else
// the environment (VMWP_VCSIM, VMWP_GOVC), else the cache that
// scripts/build-vcsim.sh fills (${VMWP_CACHE:-$HOME/.cache/vmwp}/bin). A
// missing binary is an error: tests fail rather than skip.
//
// vcsim exits by itself when the test process dies (its standard input is a
// pipe held by the test, and it runs with -stdinexit).
//
// Not thread-safe, except the const members (Govc included), which may be
// called from several threads while no Stop/Restart runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vmwp::testsupport {

struct VcsimOptions {
  // A direct ESXi host instead of a vCenter.
  bool esx = false;
  // Further vcsim flags: {"-vm", "8"}, {"-load", dir}, {"-method-delay",
  // "RetrieveProperties:500"}, ...
  std::vector<std::string> flags;
  // Empty: any non-empty user and password log in, and url() carries
  // "user:pass". Set both to make vcsim accept only these.
  std::string username;
  std::string password;
  // How long to wait for vcsim to report that it listens.
  std::chrono::milliseconds ready_timeout{std::chrono::seconds(20)};
  // Overrides the binary lookup (VMWP_VCSIM, VMWP_GOVC, the cache).
  std::string vcsim_binary;
  std::string govc_binary;
};

class Vcsim {
 public:
  static runtime::Result<std::unique_ptr<Vcsim>> Start(VcsimOptions options);

  Vcsim(const Vcsim&) = delete;
  Vcsim& operator=(const Vcsim&) = delete;
  ~Vcsim();  // Stop() and removal of the simulator's scratch folders

  // "https://user:pass@127.0.0.1:PORT/sdk", credentials percent-encoded.
  const std::string& url() const { return url_; }
  // "https://127.0.0.1:PORT/sdk".
  std::string sdk_url() const;
  // "127.0.0.1:PORT".
  std::string host_port() const;
  int port() const { return port_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The CA that signed vcsim's certificate.
  const std::string& ca_file() const { return ca_file_; }
  // The running simulator's pid, or -1 after Stop().
  pid_t pid() const;
  // What vcsim wrote to standard error so far (its fatal errors end up here).
  std::string Stderr() const;

  // Sends a signal to the simulator (SIGSTOP to make it hang, SIGCONT).
  runtime::Error Signal(int sig);

  // Ends the simulator and reaps it. Every session it held is gone.
  runtime::Error Stop();

  // Stops and starts again on the same port with the same options: a server
  // that came back with all sessions lost.
  runtime::Error Restart();

  // Runs govc with GOVC_URL set to url() and the test CA as its trust anchor.
  // A non-zero exit is not an error; look at the status.
  runtime::Result<RunResult> Govc(
      const std::vector<std::string>& args,
      std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

 private:
  Vcsim() = default;
  runtime::Error Launch(const std::string& listen);

  VcsimOptions options_;
  std::string vcsim_;
  std::string govc_;
  std::string ca_file_;
  std::string cert_file_;
  std::string key_file_;
  TempDir scratch_{"vmwp-vcsim"};  // private folder: vcsim's TMPDIR, govc's GOVMOMI_HOME
  std::unique_ptr<Process> process_;
  std::string url_;
  std::string username_;
  std::string password_;
  int port_ = 0;
};

// A host of a saved inventory: its hardware UUID (hardware.systemInfo.uuid)
// and the address its network configuration was given.
struct SavedHost {
  std::string uuid;
  std::string address;
};

// Changes made to the fresh simulator before its inventory is saved (govc
// snapshot.create, vm.change, dvs.create, ...); an error stops the save.
using InventoryEdit = std::function<runtime::Error(const Vcsim&)>;

// Saves the vCenter inventory of a fresh simulator to `dir` (made anew),
// after `edit` when given, and gives its hosts the `addresses`, one each, in
// the order of the saved host files; hosts beyond the list keep 127.0.0.1.
// The simulator's inventory is its default one, or what `flags` size
// ({"-standalone-host", "4", "-vm", "200"}). Start a simulator with
// {"-load", dir} to serve it. Returns the rewritten hosts.
runtime::Result<std::vector<SavedHost>> SaveInventoryWithHostAddresses(
    const std::string& dir, const std::vector<std::string>& addresses,
    const InventoryEdit& edit = nullptr, const std::vector<std::string>& flags = {});

// The SOAP requests of a simulator's trace ({"-trace", "-trace-file",
// path}) so far, by method ("Login", "RetrievePropertiesEx", ...).
std::map<std::string, int> TracedSoapCalls(const std::string& traceFile);
// All of them.
int TotalCalls(const std::map<std::string, int>& calls);

// Where the binaries are: `override` if non-empty, else the environment
// variable, else the build cache. Errors say how to build them.
runtime::Result<std::string> FindVcsimBinary(const std::string& override = "");
runtime::Result<std::string> FindGovcBinary(const std::string& override = "");

}  // namespace vmwp::testsupport
