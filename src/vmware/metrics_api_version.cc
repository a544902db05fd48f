#include "runtime/signals.h"
#include "runtime/sprintf.h"
#include "vim/transport.h"
#include "vim/url.h"
#include "vmware/metrics.h"
#include "vmware/metrics_soap.h"
#include "vmware/session_open.h"
#include "vmware/tls_config.h"

namespace vmwp::vmware {

namespace {

// The check is as patient as the version probe.
constexpr std::chrono::seconds kTimeout{30};

}  // namespace

runtime::Result<std::string> metrics::APIVersion(const model::Host& host) const {
  auto url = getAPIPath(host.Address, host.Username, host.Password);
  if (!url.ok()) return url.error();
  auto endpoint = vim::ParseEndpoint(*url);
  if (!endpoint.ok()) return endpoint.error();

  std::string request = MarshalAPIVersionRequest(NewAPIVersionRequest());
  vim::TransportOptions options;
  options.connect_timeout = kTimeout;
  options.call_timeout = kTimeout;
  vim::Transport transport(endpoint->Url(), ConfiguredTls(), options);
  auto reply = transport.Post(runtime::ProcessContext(), "urn:vim25", request);
  if (!reply.ok()) {
    return runtime::Errorf(
        "failed to create vmware client for host with IP : %s vcenterIP %v and the error is %w",
        host.Address, host.VCenterIP, reply.error());
  }
  auto content = UnmarshalServiceContentResponse(reply->body);
  if (!content.ok()) return content.error();
  return content->Properties.about.apiVersion;
}

}  // namespace vmwp::vmware
