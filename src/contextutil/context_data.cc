/*
 * Builds an identity record with only the transaction set and the other fields empty.
 */
#include "contextutil/context_data.h"

namespace vmwp::contextutil {

Data ForTransaction(std::string transactionID) {
  Data d;
  d.TransactionID = std::move(transactionID);
  return d;
}

}  // namespace vmwp::contextutil
