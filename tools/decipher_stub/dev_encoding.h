// The development encoding of host lists: "dev1:" followed by the standard
// Base64 of the JSON text. It hides nothing and protects nothing; it only
// gives the development stand-ins an encoded form the plugin must pass
// through unread, the way it passes the real encrypted payload.
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::tools {

inline constexpr std::string_view kDevEncodingPrefix = "dev1:";

std::string DevEncode(std::string_view json_text);

// The JSON text back; fails without the prefix or with broken Base64.
runtime::Result<std::string> DevDecode(std::string_view encoded);

}  // namespace vmwp::tools
