// The test certificate authority and a server certificate it signed, for
// HTTPS servers started by tests (vcsim, in-process servers). The server
// certificate names localhost and 127.0.0.1 to 127.0.0.9 (RSA 2048), so clients keep
// verification on with `ca_file` as their only trust anchor.
//
// CMake makes the files at configure time in <build dir>/test-tls with
// scripts/test-ca.sh; VMWP_TEST_TLS_DIR overrides the folder.
#pragma once

#include <string>

#include "runtime/error.h"

namespace vmwp::testsupport {

struct TestTls {
  std::string ca_file;    // PEM certificate of the CA
  std::string cert_file;  // PEM server certificate
  std::string key_file;   // PEM server private key (unencrypted)
};

// The files, or an error naming what is missing and how to make it.
runtime::Result<TestTls> LoadTestTls();

}  // namespace vmwp::testsupport
