/*
 * Describes the system-state records to the JSON layer, one static table of keys and member
 * pointers for each struct. SystemStateCollection is the outermost record and refers to the others
 * through its members, so whether a nested record appears at all is decided in its table, and the
 * nested table only decides which keys appear inside.
 */
#include "resourceModel/systemState/system_state.h"

namespace vmwp::resourceModel::systemState {

using json::Field;
using json::kOmitEmpty;

const json::Record<StartupStatus>& StartupStatus::JsonRecord() {
  // The boot time is optional, so a StartupStatus can be present in the collection and still hold
  // no time.
  static const json::Record<StartupStatus> r(
      Field("lastBootUpTimeUTC", &StartupStatus::LastBootUpTimeUTC, kOmitEmpty));
  return r;
}

// The logged-on-user records are never filled by the plugin; their keys
// follow the model so that a filled one would be read the same way.
const json::Record<LastLoggedOnUser>& LastLoggedOnUser::JsonRecord() {
  using U = LastLoggedOnUser;
  static const json::Record<U> r(Field("username", &U::Username), Field("logonTime", &U::LogonTime),
                                 Field("status", &U::Status), Field("isAdmin", &U::IsAdmin));
  return r;
}

const json::Record<LoggedOnUser>& LoggedOnUser::JsonRecord() {
  using U = LoggedOnUser;
  static const json::Record<U> r(Field("username", &U::Username), Field("sessionID", &U::SessionID),
                                 Field("sessionName", &U::SessionName), Field("status", &U::Status),
                                 Field("client", &U::Client), Field("isAdmin", &U::IsAdmin),
                                 Field("logonTime", &U::LogonTime));
  return r;
}

const json::Record<Uptime>& Uptime::JsonRecord() {
  // systemUptime is written even when it is 0; an unknown uptime is expressed by leaving the
  // optional Uptime in the collection unset.
  static const json::Record<Uptime> r(Field("systemUptime", &Uptime::SystemUptime));
  return r;
}

const json::Record<SystemStateCollection>& SystemStateCollection::JsonRecord() {
  using S = SystemStateCollection;
  // The identifier keys end in a capital "ID" here, as in "partnerID", whereas the inventory
  // records spell them "partnerId"; the two spellings must not be unified.
  static const json::Record<S> r(
      Field("createTimeUTC", &S::CreateTimeUTC, kOmitEmpty),
      Field("createdBy", &S::CreatedBy, kOmitEmpty), Field("name", &S::Name, kOmitEmpty),
      Field("type", &S::Type, kOmitEmpty), Field("endpointID", &S::EndpointID, kOmitEmpty),
      Field("partnerID", &S::PartnerID, kOmitEmpty), Field("clientID", &S::ClientID, kOmitEmpty),
      Field("siteID", &S::SiteID, kOmitEmpty),
      Field("startupStatus", &S::StartupStatus, kOmitEmpty),
      Field("lastLoggedOnUser", &S::LastLoggedOnUser, kOmitEmpty),
      Field("loggedOnUsers", &S::LoggedOnUsers, kOmitEmpty),
      Field("uptime", &S::Uptime, kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::systemState
