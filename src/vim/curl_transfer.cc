#include "vim/curl_transfer.h"

namespace vmwp::vim {
namespace {

// How often a running transfer looks at its context while the network is
// quiet.
constexpr int kPollMillis = 25;

}  // namespace

runtime::Error RunTransfer(const runtime::Context& ctx, CURLM* multi, CURL* easy,
                           const std::string& what, CURLcode* result) {
  runtime::Error err;
  *result = CURLE_OK;
  curl_multi_add_handle(multi, easy);
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      err = runtime::Error::New(what + ": " + curl_multi_strerror(mc));
      break;
    }
    if (running == 0) {
      int queued = 0;
      CURLMsg* msg = curl_multi_info_read(multi, &queued);
      *result = (msg && msg->msg == CURLMSG_DONE) ? msg->data.result : CURLE_OK;
      break;
    }
    if (ctx.Done()) {
      err = runtime::Wrap(ctx.Err(), what);
      break;
    }
    mc = curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
    if (mc != CURLM_OK) {
      err = runtime::Error::New(what + ": " + curl_multi_strerror(mc));
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return err;
}

}  // namespace vmwp::vim
