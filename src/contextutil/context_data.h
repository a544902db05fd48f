// The identity of a unit of work (who it runs for and under which
// transaction), carried alongside its cancellation context so that log
// entries can say which partner, site or request they belong to.
//
// runtime::Context carries no values, so the identity travels as its own
// small record next to the context rather than inside it.
#pragma once

#include <string>

namespace vmwp::contextutil {

struct Data {
  std::string PartnerID;
  std::string UserID;
  std::string CompanyID;
  std::string SiteID;
  std::string EndpointID;
  std::string AgentID;
  std::string ClientID;
  std::string TransactionID;
  std::string RequestID;

  friend bool operator==(const Data&, const Data&) = default;
};

// The identity of work that only has a transaction identifier.
Data ForTransaction(std::string transactionID);

}  // namespace vmwp::contextutil
