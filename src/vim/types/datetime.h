// xsd:dateTime texts as vSphere writes them ("2024-03-01T10:15:30.123456Z",
// "2024-03-01T10:15:30+05:30"). A text without a zone designator is read as
// UTC: servers only omit it for times they keep in UTC.
#pragma once

#include <chrono>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::vim::types {

using Time = std::chrono::system_clock::time_point;

// Fractions beyond the clock's resolution are truncated, not rejected: some
// servers write more digits than they measure.
runtime::Result<Time> ParseDateTime(std::string_view text);

}  // namespace vmwp::vim::types
