// Opening clients. A host watched directly is first asked for its API
// version over plain HTTPS and refused outside the supported range; a host
// managed by a vCenter gets a session on the vCenter with its own
// credentials and no version probe.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/host.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vmware/client.h"

namespace vmwp::vmware {

// The queue on which clients announce a session the server no longer
// accepts, with the host's UUID. Unbuffered: the announcing call waits until
// the hosts service takes it (or the client's context ends).
using SessionExpiryQueue = runtime::Chan<std::string>;

class NewClientService {
 public:
  virtual ~NewClientService() = default;
  virtual runtime::Result<std::shared_ptr<Client>> NewClient(const runtime::Context& ctx,
                                                             const model::Host& host,
                                                             SessionExpiryQueue expiry) const = 0;
};

class Newclient final : public NewClientService {
 public:
  runtime::Result<std::shared_ptr<Client>> NewClient(const runtime::Context& ctx,
                                                     const model::Host& host,
                                                     SessionExpiryQueue expiry) const override;
};

using clientFactory = std::function<runtime::Result<std::shared_ptr<ModernClientService>>(
    const runtime::Context&, const model::Host&, SessionExpiryQueue)>;

// A client for a host watched directly: session on host.Address.
runtime::Result<std::shared_ptr<ModernClientService>> newModernClientService(
    const runtime::Context& ctx, const model::Host& host, SessionExpiryQueue expiry);

// A client for a host managed by host.VCenterIP: session on the vCenter.
runtime::Result<std::shared_ptr<ModernClientService>> newVCenterClient(const runtime::Context& ctx,
                                                                       const model::Host& host,
                                                                       SessionExpiryQueue expiry);

}  // namespace vmwp::vmware
