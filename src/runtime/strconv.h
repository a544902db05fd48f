// Integer and boolean text as Go's strconv reads it with base 0, so that
// environment variables written for the system keep meaning the same thing:
// an optional sign, then 0x/0X, 0o/0O, 0b/0B or a bare leading 0 (octal) for
// the base, and underscores only between digits. Errors read like Go's:
// `strconv.ParseInt: parsing "x": invalid syntax`, `... value out of range`.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::runtime {

// strconv.ParseInt(s, 0, 64).
Result<int64_t> ParseInt(std::string_view s);

// strconv.ParseUint(s, 0, 64): no sign allowed.
Result<uint64_t> ParseUint(std::string_view s);

// strconv.ParseBool: 1 t T TRUE true True and 0 f F FALSE false False.
Result<bool> ParseBool(std::string_view s);

}  // namespace vmwp::runtime
