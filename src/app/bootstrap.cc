#include "app/bootstrap.h"

#include <exception>

#include "runtime/sprintf.h"

namespace vmwp::app {

Queues MakeQueues() {
  return Queues{runtime::Chan<bool>(std::size_t{0}), runtime::Chan<bool>(std::size_t{0}),
                runtime::Chan<bool>(std::size_t{0})};
}

runtime::Error Bootstrap(const runtime::Context& ctx, std::shared_ptr<const config::Config> cfg,
                         const runtime::CancelFunc& cancel, runtime::Context* reloadCtx,
                         runtime::CancelFunc* reloadCancel, const std::string& txid) {
  (void)ctx;
  (void)cfg;
  (void)cancel;
  (void)reloadCtx;
  (void)reloadCancel;
  (void)txid;
  try {
    Queues queues = MakeQueues();
    (void)queues;
    return {};
  } catch (const std::exception& e) {
    return runtime::Errorf("fatal error: %s", e.what());
  } catch (...) {
    return runtime::Error::New("fatal error: unknown fault");
  }
}

}  // namespace vmwp::app
