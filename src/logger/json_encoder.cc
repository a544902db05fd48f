/*
 * Builds one log entry as an ordered JSON object and returns it as a single line. Keys appear in
 * the order they are inserted, so the order of the statements fixes the layout. Caller and Event
 * are present in each line, while Host, Service and Resource vanish when all their fields are
 * empty.
 */
#include "logger/json_encoder.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

namespace vmwp::logger {
namespace {

using Json = nlohmann::ordered_json;

void Put(Json& obj, const char* key, std::string_view value) {
  // An empty value is skipped, so it also leaves a value already stored under the key untouched.
  if (!value.empty()) obj[key] = std::string(value);
}

// An object of the non-empty pairs, or nothing when all are empty.
void PutObject(Json& parent, const char* key,
               std::initializer_list<std::pair<const char*, std::string_view>> fields) {
  Json obj = Json::object();
  for (const auto& [k, v] : fields) Put(obj, k, v);
  if (!obj.empty()) parent[key] = std::move(obj);
}

}  // namespace

std::string EncodeJSON(const Entry& entry, const Event& event, std::string_view hostName,
                       const Service& service) {
  Json root = Json::object();
  root["Caller"] = CallerText(entry.location);

  Json ev = Json::object();
  Put(ev, "Source", event.Source);
  Put(ev, "Type", event.Type.empty() ? entry.level.TrimmedName() : event.Type);
  // The event's own message wins; the entry's text is the fallback.
  Put(ev, "Message", event.Message.empty() ? entry.message : event.Message);
  Put(ev, "Id", event.Id);
  Put(ev, "Description", event.Description);
  Put(ev, "Duration", event.Duration);
  PutObject(ev, "Error",
            {{"ID", event.Error.ID},
             {"Message", event.Error.Message},
             {"Type", event.Error.Type},
             {"StackTrace", event.Error.StackTrace}});
  // Extra data shares the object with the fixed fields, so a non-empty pair named "Message"
  // replaces the message above. Audit follows and wins over a pair of that name.
  for (const auto& [k, v] : event.Data) Put(ev, k.c_str(), v);
  Put(ev, "Audit", event.Audit);
  root["Event"] = std::move(ev);

  PutObject(root, "Host", {{"HostName", hostName}});
  PutObject(root, "Service",
            {{"Name", service.Name},
             {"Version", service.Version},
             {"Owner", service.Owner},
             {"BuildNumber", service.BuildNumber},
             {"CommitId", service.CommitSHA},
             {"BuildVersion", service.BuildVersion},
             {"Environment", service.Environment}});

  // An empty identity stands in for a null one, so the fields below need no null checks and the
  // transaction id falls back to the entry's.
  static const contextutil::Data kNone;
  const contextutil::Data& id = entry.identity ? *entry.identity : kNone;
  PutObject(root, "Resource",
            {{"ClientId", id.ClientID},
             {"PartnerId", id.PartnerID},
             {"CorrelationId",
              id.TransactionID.empty() ? entry.transactionID : std::string_view(id.TransactionID)},
             {"UserId", id.UserID},
             {"CompanyId", id.CompanyID},
             {"SiteId", id.SiteID},
             {"AgentId", id.AgentID},
             {"EndpointId", id.EndpointID},
             {"RequestId", id.RequestID}});

  // Line breaks inside strings are escaped, which keeps the entry on one line. The replace handler
  // turns invalid UTF-8 into U+FFFD, where the default would throw and lose the entry.
  std::string out = root.dump(-1, ' ', false, Json::error_handler_t::replace);
  out += '\n';
  return out;
}

}  // namespace vmwp::logger
