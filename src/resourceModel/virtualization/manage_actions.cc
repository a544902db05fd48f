/*
 * Maps a power-action request to and from JSON through one table that ties each key to a member.
 * The table is a function-local static, built once on the first call, even with several threads,
 * and then shared by reference.
 */
#include "resourceModel/virtualization/manage_actions.h"

namespace vmwp::resourceModel::virtualization {

const json::Record<ManageActions>& ManageActions::JsonRecord() {
  using json::Field;
  using json::kOmitEmpty;
  // ipAddress alone lacks kOmitEmpty, so its key is written even when the address is empty.
  static const json::Record<ManageActions> r(
      Field("name", &ManageActions::Name, kOmitEmpty),
      Field("uuid", &ManageActions::UUID, kOmitEmpty),
      Field("ipAddress", &ManageActions::IPAddress),
      Field("hostType", &ManageActions::HostType, kOmitEmpty),
      Field("actionType", &ManageActions::ActionType, kOmitEmpty),
      Field("timeOut", &ManageActions::Timeout, kOmitEmpty),
      Field("transactionId", &ManageActions::TransactionID, kOmitEmpty),
      Field("instanceId", &ManageActions::InstanceID, kOmitEmpty),
      Field("guestName", &ManageActions::GuestName, kOmitEmpty),
      Field("machineName", &ManageActions::MachineName, kOmitEmpty),
      Field("createdBy", &ManageActions::CreatedBy, kOmitEmpty));
  return r;
}

}  // namespace vmwp::resourceModel::virtualization
