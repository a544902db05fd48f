// Opening clients. A host watched directly is first asked for its API
// version over plain HTTPS and refused outside the supported range; a host
// managed by a vCenter gets no version probe. Either way the client works
// on its endpoint's sessions (vmware/endpoint.h): the clients of every host
// of one endpoint and credentials share them. Opening logs in when the
// endpoint has no session yet, but a login that fails does not fail the
// opening: the endpoint backs off and tells why, and the host keeps its
// heartbeat, which probes the host's own address.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/host.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vmware/client.h"
#include "vmware/endpoint.h"

namespace vmwp::vmware {

// The queue on which a host's client could be re-created, with the host's
// UUID. The clients opened here give no notice on it: a session the server
// no longer accepts is logged in anew by its endpoint, for all its users at
// once, so no client needs to be replaced for it.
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
  // The clients' endpoints come from `endpoints`; without one, this
  // Newclient keeps a registry of its own (whose endpoints are never
  // closed: their sessions expire on the servers).
  explicit Newclient(std::shared_ptr<Endpoints> endpoints = nullptr);

  runtime::Result<std::shared_ptr<Client>> NewClient(const runtime::Context& ctx,
                                                     const model::Host& host,
                                                     SessionExpiryQueue expiry) const override;

 private:
  const std::shared_ptr<Endpoints> endpoints_;
};

using clientFactory = std::function<runtime::Result<std::shared_ptr<ModernClientService>>(
    const runtime::Context&, const model::Host&, std::shared_ptr<Endpoint>, SessionExpiryQueue)>;

// A client for a host watched directly, on `endpoint` (host.Address's).
runtime::Result<std::shared_ptr<ModernClientService>> newModernClientService(
    const runtime::Context& ctx, const model::Host& host, std::shared_ptr<Endpoint> endpoint,
    SessionExpiryQueue expiry);

// A client for a host managed by host.VCenterIP, on `endpoint` (the
// vCenter's).
runtime::Result<std::shared_ptr<ModernClientService>> newVCenterClient(
    const runtime::Context& ctx, const model::Host& host, std::shared_ptr<Endpoint> endpoint,
    SessionExpiryQueue expiry);

}  // namespace vmwp::vmware
