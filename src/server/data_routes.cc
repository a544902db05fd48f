/*
 * Builds handlers around callables supplied by the caller, each moved into its lambda so that it
 * lives as long as the route. A handler runs its callable, turns a failed Result into an error
 * answer, and otherwise sends JSON; the credential and reload handlers first encode a small body
 * struct through its JsonRecord table. The contents of a ReloadReport reach the client twice, as
 * lists and inside the sentence ReloadMessage builds.
 */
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

// ReloadConfigHandler fills this by position, so the member order must match its initializer.
struct ReloadBody {
  std::string Status;
  std::string Message;
  std::vector<std::string> Applied;
  std::vector<std::string> RestartNeeded;
  static const json::Record<ReloadBody>& JsonRecord() {
    static const json::Record<ReloadBody> r(
        json::Field("status", &ReloadBody::Status), json::Field("message", &ReloadBody::Message),
        json::Field("applied", &ReloadBody::Applied),
        json::Field("restartNeeded", &ReloadBody::RestartNeeded));
    return r;
  }
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    // The separator depends on out, not on an index, so leading empty entries vanish: {"", "a",
    // "b"} gives "a, b".
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// An error's text with every occurrence of `secret` masked: a login
// failure may echo what it was given.
runtime::Error Masked(const runtime::Error& err, const std::string& secret) {
  std::string text = err.Text();
  // An empty secret would be found at any position, so it has to be ruled out before the loop.
  if (secret.empty() || text.find(secret) == std::string::npos) return err;
  // Resumes behind the four-character mask; with the secret "*", searching from the same place
  // again would find the mask itself and never end.
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 4)) {
    text.replace(at, secret.size(), "****");
  }
  return runtime::Error::New(text);
}

}  // namespace

// Elements are inserted as they are, neither quoted nor checked; no elements give "[]".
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
    // The error text may contain the password just tried, so it is masked before ErrorAnswer puts
    // it in both body and header.
    if (!version.ok()) return ErrorAnswer(500, Masked(version.error(), host.Password));
    auto body = json::Marshal(VersionBody{*version});
    if (!body.ok()) return ErrorAnswer(500, body.error());
    return JsonAnswer(200, *body);
  };
}

std::string ReloadMessage(const ReloadReport& report) {
  // With applied {"x"} and restartNeeded {"y"} the result is "configuration reloaded; applied: x;
  // these changed settings need a restart: y".
  std::string text = "configuration reloaded";
  text += report.applied.empty() ? "; nothing to apply" : "; applied: " + Joined(report.applied);
  if (!report.restartNeeded.empty()) {
    text += "; these changed settings need a restart: " + Joined(report.restartNeeded);
  }
  return text;
}

protocol::HandleRoute ReloadConfigHandler(ConfigReload reload) {
  return [reload = std::move(reload)](const protocol::Request&) {
    runtime::Result<ReloadReport> report = reload();
    if (!report.ok()) {
      return ErrorAnswer(400, runtime::Wrap(report.error(), "configuration not reloaded"));
    }
    ReloadBody body{"reloaded", ReloadMessage(*report), report->applied, report->restartNeeded};
    auto encoded = json::Marshal(body);
    if (!encoded.ok()) return ErrorAnswer(500, encoded.error());
    return JsonAnswer(200, *encoded);
  };
}

}  // namespace vmwp::server
