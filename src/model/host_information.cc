/*
 * Copies the identity fields by position, so their order must match the struct's declaration.
 */
#include "model/host_information.h"

namespace vmwp::model {

HostInformation MakeHostInformation(const Host& host) {
  return HostInformation{host.UUID,      host.GUID,  host.Address,
                         host.VCenterIP, host.RegID, host.KeyName};
}

}  // namespace vmwp::model
