#include "vmware/health.h"

#include "runtime/sprintf.h"
#include "vim/url.h"
#include "vmware/probe_client.h"

namespace vmwp::vmware {

HealthResult getHealth(const runtime::Context& ctx, const vim::TlsSettings& tls,
                       const std::string& session_host, const std::string& target) {
  HealthResult result;
  result.status.Type = resourceModel::vmware::kHostTypeESXi;
  result.status.Address = session_host;
  auto response =
      getClient(tls).Get(ctx, "https://" + vim::UrlHost(target) + "/sdk/vimService.wsdl");
  if (response.ok() && response->status < 300) {
    result.status.State = resourceModel::vmware::kPoweredOn;
    return result;
  }
  result.error = response.ok() ? runtime::Errorf("unexpected response code %d", response->status)
                               : response.error();
  result.status.State = resourceModel::vmware::kPoweredOff;
  result.status.Error = result.error.Text();
  return result;
}

}  // namespace vmwp::vmware
