#include "protocol/header_keys.h"
#include "runtime/sprintf.h"
#include "webfunction/strip_quotes.h"
#include "webfunction/web_function_service.h"

namespace vmwp::webfunction {

runtime::Result<std::string> serviceImpl::GetHostsDetails(std::string_view txid,
                                                          agent::Client& client,
                                                          const config::Config& cfg) {
  protocol::HeaderMap headers{
      {std::string(protocol::kRequestID), std::string(txid)},
      {std::string(protocol::kPluginWebFunctionName), cfg.WebFunctionName},
      {std::string(protocol::kPluginProviderName), cfg.ProviderName},
  };
  auto resp =
      client.SendJSONWithExtraHeader(txid, cfg.AgentPath.WebFunction, agent::Body(), headers);
  if (!resp.ok()) {
    Log->Error(txid, "WebFunctionErr", "Error in Getting WebFunction %v", resp.error());
    return resp.error();
  }
  if (resp->status != 200) {
    Log->Error(txid, "WebFunctionErr", "Got the Status %+v", resp->status);
    return runtime::Errorf("Got the Status %+v", resp->status);
  }
  // The body is already whole in memory: the client reads the complete
  // answer or fails, so there is no separate read failure here.
  std::string text = StripJSONStringWrapping(resp->body.value_or(std::string()));
  // The payload carries the hosts' credentials. It is encrypted, but a
  // log is no place for it (and the development encoding hides nothing):
  // only its size is shown.
  Log->Info(txid, "Data from web Function in string %s",
            runtime::Sprintf("<%d bytes, not shown>", text.size()));
  return text;
}

}  // namespace vmwp::webfunction
