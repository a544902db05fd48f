/*
 * Copies the trust settings out of the configuration held at each call, caching nothing here.
 */
#include "vmware/tls_config.h"

#include "config/holder.h"

namespace vmwp::vmware {

vim::TlsSettings ConfiguredTls() {
  vim::TlsSettings tls;
  if (auto cfg = config::Holder().Get()) {
    tls.insecureSkipVerify = cfg->InsecureSkipVerify;
    tls.caFile = cfg->TLSCAFile;
  }
  return tls;
}

}  // namespace vmwp::vmware
