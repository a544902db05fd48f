// Standard Base64 (RFC 4648 section 4, alphabet with + and /, '=' padding).
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::protocol {

std::string EncodeBase64(std::string_view data);

// Strict decoding: the length must be a multiple of four, padding only at the
// end, no whitespace, and unused low bits of the last group must be zero, so
// that every text has at most one decoding.
runtime::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace vmwp::protocol
