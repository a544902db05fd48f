// The routes that answer with data or check something for the agent core:
// the on-demand records of a data kind, the host-guest mapping, a
// credential check and the configuration reload.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/host.h"
#include "protocol/route.h"
#include "runtime/error.h"

namespace vmwp::server {

// The records of one kind, already encoded as a JSON array.
using DataQuery = std::function<runtime::Result<std::string>(const std::string& transactionID)>;
// Logs in and out of the host with its credentials; the endpoint's API
// version on success.
using CredentialCheck = std::function<runtime::Result<std::string>(const model::Host& host)>;
// What a reload did with the changed settings.
struct ReloadReport {
  // One line per change that took effect.
  std::vector<std::string> applied;
  // The changed settings the running plugin takes only when it starts.
  std::vector<std::string> restartNeeded;
};
// Reads the configuration file again and applies it; an invalid file is an
// error and the running configuration stays.
using ConfigReload = std::function<runtime::Result<ReloadReport>()>;

// 200 with the query's JSON; 500 with a JSON error body when it fails.
protocol::HandleRoute DataHandler(DataQuery query);
// The body is a host record ("address", "username", "password", ...). 200
// with {"apiVersion": "..."}; 400 for a body that does not decode or names
// no address; 500 when the check fails. The password never appears in an
// answer.
protocol::HandleRoute ValidateConnectionHandler(CredentialCheck check);
// 200 when the new file was read, with {"status": "reloaded", "message":
// text, "applied": [...], "restartNeeded": [...]}; the message names the
// changed settings that need a restart. 400 with the reason when the file
// is invalid.
protocol::HandleRoute ReloadConfigHandler(ConfigReload reload);

// The answer's text: what was applied and what needs a restart.
std::string ReloadMessage(const ReloadReport& report);

// A JSON array of already-encoded JSON values.
std::string JsonArray(const std::vector<std::string>& encoded);

}  // namespace vmwp::server
