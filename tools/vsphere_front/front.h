// An HTTPS front for the vSphere simulator, for end-to-end tests and the demo.
//
// vcsim answers the health probe ("GET /sdk/vimService.wsdl") with 404, which
// a plugin rightly reads as a host that is down. The front answers the probe
// with 200 while the simulator behind it accepts connections (and while the
// test has not switched the probe off), and forwards every other request to
// the simulator (GET and POST). Without a backend it only answers the probe,
// which is what a vCenter-managed host needs: its SOAP traffic goes to the
// vCenter, only the probe goes to the host's own address.
//
// Clients keep verification on: give the front a server certificate that
// names its address, and the CA that signed the simulator's certificate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace vmwp::tools {

// What the front answers to SOAP requests: the simulator's answer, or one a
// broken or hostile server could give.
enum class FrontAnswer {
  kForward,    // the simulator's answer
  kMalformed,  // 200 with text that is not XML
  kHuge,       // 200 with a 50 MB envelope
  kTrickle,    // 200 whose envelope comes one byte a second
};

struct VsphereFrontOptions {
  // Where to listen; port 0 takes a free one. Ports below 1024 need root.
  std::string listen_ip = "127.0.0.1";
  int listen_port = 0;
  // "127.0.0.1:PORT" of the simulator; empty: answer the probe only, as if
  // the simulator were always up.
  std::string backend;
  // PEM files: the front's certificate and key, and the CA to verify the
  // simulator's certificate with.
  std::string cert_file;
  std::string key_file;
  std::string ca_file;
  // Keep the body of every SOAP request forwarded, for Requests().
  bool record_requests = false;
  // SOAP answers; the probe answers as usual whatever this says.
  FrontAnswer answer = FrontAnswer::kForward;
  // Threads that serve connections; 0: the HTTP library's default (one per
  // core). A benchmark with a front per host for thousands of hosts needs few.
  int threads = 0;
};

class VsphereFront {
 public:
  static runtime::Result<std::unique_ptr<VsphereFront>> Start(VsphereFrontOptions options);
  ~VsphereFront();  // stops listening and waits for the server thread

  VsphereFront(const VsphereFront&) = delete;
  VsphereFront& operator=(const VsphereFront&) = delete;

  // "IP:PORT" (just "IP" when listening on 443): a host's configured address.
  std::string address() const;

  // false: the probe answers 503 (a host that is down) until set back.
  void SetProbeUp(bool up);
  // true: every request (probe or SOAP) is held without an answer until set
  // back, as by a server that hangs; the connections stay open.
  void SetStalled(bool stalled);
  // Requests held or trickling at this moment.
  int Pending() const;
  // Probe requests answered so far.
  int ProbeCount() const;
  // With record_requests: the bodies of the SOAP requests forwarded so far
  // whose operation (the first element in the SOAP body, without a prefix)
  // is `method`, in the order they came; every request when empty.
  std::vector<std::string> Requests(const std::string& method = "") const;

 private:
  VsphereFront() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmwp::tools
