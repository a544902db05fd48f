/*
 * Both functions split the time point with ToCivil and build text from its fields: the first pads
 * each number to a fixed width, the second writes plain numbers and the month by name, as Go
 * source.
 */
#include "runtime/go_time.h"

#include "runtime/civil_time.h"

namespace vmwp::runtime {

std::string GoTimeString(std::chrono::sys_time<std::chrono::nanoseconds> tp) {
  const CivilTime t = ToCivil(tp);
  std::string out;
  AppendZeroPadded(out, t.year, 4);
  out += '-';
  AppendZeroPadded(out, t.month, 2);
  out += '-';
  AppendZeroPadded(out, t.day, 2);
  out += ' ';
  AppendZeroPadded(out, t.hour, 2);
  out += ':';
  AppendZeroPadded(out, t.minute, 2);
  out += ':';
  AppendZeroPadded(out, t.second, 2);
  if (t.nanos != 0) {
    out += '.';
    AppendZeroPadded(out, t.nanos, 9);
    // At least one digit survives because nanos is not zero here: 120000000 ends as .12, while 5
    // keeps all nine digits as .000000005.
    out.erase(out.find_last_not_of('0') + 1);
  }
  out += " +0000 UTC";
  return out;
}

std::string GoTimeSyntax(std::chrono::sys_time<std::chrono::nanoseconds> tp) {
  const CivilTime t = ToCivil(tp);
  return "time.Date(" + std::to_string(t.year) + ", time." + std::string(MonthName(t.month)) +
         ", " + std::to_string(t.day) + ", " + std::to_string(t.hour) + ", " +
         std::to_string(t.minute) + ", " + std::to_string(t.second) + ", " +
         std::to_string(t.nanos) + ", time.UTC)";
}

}  // namespace vmwp::runtime
