// Runs one libcurl transfer on a multi handle while watching a context: the
// transfer ends with the context's error as soon as the context ends, not
// when the network gives up.
#pragma once

#include <curl/curl.h>

#include <string>

#include "runtime/context.h"
#include "runtime/error.h"

namespace vmwp::vim {

// Adds `easy` to `multi`, drives it to its end and removes it again. The
// error is the context's (wrapped with `what`) or a failure of the multi
// interface; the transfer's own outcome is left in *result for the caller
// to judge.
runtime::Error RunTransfer(const runtime::Context& ctx, CURLM* multi, CURL* easy,
                           const std::string& what, CURLcode* result);

}  // namespace vmwp::vim
