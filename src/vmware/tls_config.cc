/*
 * Copies the trust fields of the current configuration into a new settings value on each call, and
 * logs a warning when a given configuration skips verification.
 */
#include "vmware/tls_config.h"

#include "config/holder.h"

namespace vmwp::vmware {

vim::TlsSettings ConfiguredTls() {
  vim::TlsSettings tls;
  // One Get() serves both reads, so the switch and the CA file come from the same configuration; a
  // null result leaves the TlsSettings defaults.
  if (auto cfg = config::Holder().Get()) {
    tls.insecureSkipVerify = cfg->InsecureSkipVerify;
    tls.caFile = cfg->TLSCAFile;
  }
  return tls;
}

void WarnIfUnverified(const config::Config& cfg, logger::Log& log, std::string_view txid) {
  if (!cfg.InsecureSkipVerify) return;
  log.Warn(txid,
           "insecureSkipVerify is set: certificates of the vSphere endpoints are not verified, so "
           "any server that answers at their addresses is trusted with their credentials");
}

}  // namespace vmwp::vmware
