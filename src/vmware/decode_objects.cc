/*
 * Searches an object's missing properties for the first fault that means the session is not
 * authenticated; an empty error means none was found.
 */
#include "vmware/decode_objects.h"

#include "vim/fault.h"

namespace vmwp::vmware {

runtime::Error NotAuthenticatedIn(const vim::ObjectContent& object) {
  for (const vim::MissingProperty& missing : object.missingSet) {
    runtime::Error fault = vim::DecodeMethodFault(missing.fault);
    if (vim::IsNotAuthenticated(fault)) return fault;
  }
  return {};
}

}  // namespace vmwp::vmware
