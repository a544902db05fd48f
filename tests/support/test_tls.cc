/*
 * Picks the certificate folder and checks that its three files exist before handing out their
 * paths.
 */
#include "support/test_tls.h"

#include <cstdlib>
#include <filesystem>

namespace vmwp::testsupport {

runtime::Result<TestTls> LoadTestTls() {
  const char* env = std::getenv("VMWP_TEST_TLS_DIR");
  // An empty variable counts as unset.
  std::filesystem::path dir = (env != nullptr && *env != '\0') ? env : VMWP_DEFAULT_TEST_TLS_DIR;
  TestTls tls{(dir / "ca.pem").string(), (dir / "server.pem").string(),
              (dir / "server-key.pem").string()};
  for (const auto& f : {tls.ca_file, tls.cert_file, tls.key_file}) {
    // The error_code form reports a path that cannot be examined as not a file instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(f, ec)) {
      return runtime::Error::New("test certificate " + f +
                                 " is missing: re-run cmake, or scripts/test-ca.sh " +
                                 dir.string());
    }
  }
  return tls;
}

}  // namespace vmwp::testsupport
