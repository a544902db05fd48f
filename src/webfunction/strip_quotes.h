// The web function answers its payload as a JSON string followed by a line
// end; the decipher service wants the bare text.
#pragma once

#include <string>
#include <string_view>

namespace vmwp::webfunction {

// Byte-wise and without unescaping: drops a leading double quote; then, if
// more than two bytes remain and the second-to-last is a double quote, drops
// the last two (the closing quote and the line end). A closing quote without
// a line end therefore stays.
std::string StripJSONStringWrapping(std::string_view body);

}  // namespace vmwp::webfunction
