#include "server/data_routes.h"

#include "json/record.h"
#include "protocol/request.h"
#include "server/json_answer.h"

namespace vmwp::server {
namespace {

struct VersionBody {
  std::string APIVersion;
  static const json::Record<VersionBody>& JsonRecord() {
    static const json::Record<VersionBody> r(json::Field("apiVersion", &VersionBody::APIVersion));
    return r;
  }
};

// An error's text with every occurrence of `secret` masked: a login
// failure may echo what it was given.
runtime::Error Masked(const runtime::Error& err, const std::string& secret) {
  std::string text = err.Text();
  if (secret.empty() || text.find(secret) == std::string::npos) return err;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 4)) {
    text.replace(at, secret.size(), "****");
  }
  return runtime::Error::New(text);
}

}  // namespace

std::string JsonArray(const std::vector<std::string>& encoded) {
  std::string out = "[";
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (i > 0) out += ',';
    out += encoded[i];
  }
  out += ']';
  return out;
}

protocol::HandleRoute DataHandler(DataQuery query) {
  return [query = std::move(query)](const protocol::Request& req) {
    runtime::Result<std::string> data = query(req.transaction_id);
    if (!data.ok()) return ErrorAnswer(500, data.error());
    return JsonAnswer(200, *data);
  };
}

protocol::HandleRoute ValidateConnectionHandler(CredentialCheck check) {
  return [check = std::move(check)](const protocol::Request& req) {
    model::Host host;
    if (auto err = json::Unmarshal(req.body.value_or(""), host)) {
      return ErrorAnswer(400, runtime::Wrap(err, "credential check request does not decode"));
    }
    if (host.Address.empty()) {
      return ErrorAnswer(400, runtime::Error::New("credential check request names no address"));
    }
    runtime::Result<std::string> version = check(host);
    if (!version.ok()) return ErrorAnswer(500, Masked(version.error(), host.Password));
    auto body = json::Marshal(VersionBody{*version});
    if (!body.ok()) return ErrorAnswer(500, body.error());
    return JsonAnswer(200, *body);
  };
}

protocol::HandleRoute ReloadConfigHandler(ConfigReload reload) {
  return [reload = std::move(reload)](const protocol::Request&) {
    if (runtime::Error err = reload()) {
      return ErrorAnswer(400, runtime::Wrap(err, "configuration not reloaded"));
    }
    return JsonAnswer(200, R"({"status":"reloaded"})");
  };
}

}  // namespace vmwp::server
