#include "hosts/client_release.h"

#include <utility>

#include "runtime/task.h"
#include "utils/transaction_id.h"

namespace vmwp::hosts {

LogoutFunc SessionLogout(std::shared_ptr<logger::Log> log) {
  return [log = std::move(log)](const runtime::Context& ctx, vmware::Client& client) {
    std::shared_ptr<vim::Session> session = client.GOVClient();
    if (session == nullptr) return;
    if (runtime::Error err = session->Logout(ctx)) {
      log->Debug(utils::GetTransactionID(), "Logout of replaced session on %s failed: %v",
                 client.Host(), err);
    }
  };
}

ClientReleaser ReleaseWhenUnused(runtime::Context ctx, LogoutFunc logout, ReleaseOptions options) {
  return [ctx = std::move(ctx), logout = std::move(logout),
          options](std::shared_ptr<vmware::Client> client) {
    if (client == nullptr) return;
    runtime::Go([ctx, logout, options, client = std::move(client)]() mutable {
      const auto until = std::chrono::steady_clock::now() + options.grace;
      // use_count is only a hint across threads, but once it reads 1 no one
      // else can get the client back: it is in no map any more.
      while (client.use_count() > 1 && std::chrono::steady_clock::now() < until) {
        if (ctx.WaitFor(options.poll)) return;
      }
      if (ctx.Done()) return;
      auto [bounded, cancel] = runtime::WithTimeout(ctx, options.logoutTimeout);
      logout(bounded, *client);
      cancel();
    });
  };
}

}  // namespace vmwp::hosts
