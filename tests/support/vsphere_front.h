// An HTTPS front for the vSphere simulator in end-to-end tests.
//
// vcsim answers the health probe ("GET /sdk/vimService.wsdl") with 404, which
// a plugin rightly reads as a host that is down. The front answers the probe
// with 200 while the simulator behind it accepts connections (and while the
// test has not switched the probe off), and forwards every other request to
// the simulator (GET and POST). Without a backend it only answers the probe,
// which is what a vCenter-managed host needs: its SOAP traffic goes to the
// vCenter, only the probe goes to the host's own address.
//
// The front uses the test CA's server certificate (test_tls.h), so clients
// keep verification on; the certificate names 127.0.0.1 to 127.0.0.9.
#pragma once

#include <memory>
#include <string>

#include "runtime/error.h"

namespace vmwp::testsupport {

struct VsphereFrontOptions {
  // Where to listen; port 0 takes a free one. Ports below 1024 need root.
  std::string listen_ip = "127.0.0.1";
  int listen_port = 0;
  // "127.0.0.1:PORT" of the simulator; empty: answer the probe only, as if
  // the simulator were always up.
  std::string backend;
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
  // Probe requests answered so far.
  int ProbeCount() const;

 private:
  VsphereFront() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vmwp::testsupport
