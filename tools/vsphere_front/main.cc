// Development stand-in in front of the vSphere simulator: answers the health
// probe that the simulator answers with 404, and forwards the rest. See
// front.h.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "vsphere_front/front.h"

int main(int argc, char** argv) {
  // The stop signals are taken by sigwait below, not by any server thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  CLI::App app{"HTTPS front for the vSphere simulator: answers the health probe"};
  vmwp::tools::VsphereFrontOptions options;
  app.add_option("--listen-ip", options.listen_ip, "address to listen on")->capture_default_str();
  app.add_option("--listen-port", options.listen_port, "port to listen on (0: any free one)")
      ->capture_default_str();
  app.add_option("--backend", options.backend, "the simulator's IP:PORT");
  app.add_option("--cert", options.cert_file, "PEM server certificate")->required();
  app.add_option("--key", options.key_file, "PEM server key")->required();
  app.add_option("--ca", options.ca_file, "PEM CA that signed the simulator's certificate");
  CLI11_PARSE(app, argc, argv);

  auto front = vmwp::tools::VsphereFront::Start(options);
  if (!front.ok()) {
    std::cerr << "vsphere_front: " << front.error().Text() << "\n";
    return 1;
  }
  std::cout << "vsphere_front listening on " << (*front)->address() << std::endl;
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
