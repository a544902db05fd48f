// What every collector keeps from the last SetAttribute: the context, the
// session, the host system and the host's configured address.
//
// The session is handed out once, to the GetData that uses it: after that
// call the collector holds no reference, so the worker's release of its own
// copy is the last one and logs the session out (a collector must not keep
// a server session alive between runs, nor reuse one the worker dropped).
#pragma once

#include <memory>
#include <string>

#include "model/host.h"
#include "runtime/context.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware {

struct CollectorState {
  runtime::Context ctx;
  vim::types::HostSystem hostSystem;
  std::string ip;

  void Set(const runtime::Context& c, std::shared_ptr<vim::Session> s, const model::Host& host,
           const vim::types::HostSystem& hs) {
    ctx = c;
    session_ = std::move(s);
    ip = host.Address;
    hostSystem = hs;
  }

  // The session for one GetData; null when none was set or it was taken.
  std::shared_ptr<vim::Session> TakeSession() { return std::move(session_); }

 private:
  std::shared_ptr<vim::Session> session_;
};

// True when the session reaches a vCenter (about.apiType "VirtualCenter");
// false without a session.
inline bool IsVCenter(const std::shared_ptr<vim::Session>& session) {
  return session && session->content().IsVCenter();
}

// The "createdBy" value of every record the collectors make.
inline constexpr const char* kCreatedBy = "/agent/plugin/vmware";

}  // namespace vmwp::vmware
