#include "vim/curl_transfer.h"

namespace vmwp::vim {
namespace {

// The longest a quiet transfer waits in one poll. The context's end wakes
// the poll at once, and libcurl shortens it for its own time-outs, so this
// only bounds how long a lost wake-up could go unnoticed.
constexpr int kPollMillis = 1000;

}  // namespace

runtime::Error RunTransfer(const runtime::Context& ctx, CURLM* multi, CURL* easy,
                           const std::string& what, CURLcode* result) {
  runtime::Error err;
  *result = CURLE_OK;
  // A long poll (events, property updates) is quiet for most of its time:
  // it sleeps in the poll instead of waking to look at the context.
  const runtime::StopFunc stopWaking =
      runtime::AfterFunc(ctx, [multi] { curl_multi_wakeup(multi); });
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
  stopWaking();
  curl_multi_remove_handle(multi, easy);
  return err;
}

}  // namespace vmwp::vim
