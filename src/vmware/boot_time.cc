/*
 * Reinterprets a host's reported boot time as a clock reading in the host's own zone and converts
 * it to UTC. GetLastBootUpTime prints the reported instant with WallClockText, reads the text back
 * through ParseWallClock as a time without a zone, and lets the zone's rules turn that into an
 * instant. For example, 10:00 reported by a host five and a half hours east of UTC becomes 04:30
 * UTC.
 */
#include "vmware/boot_time.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "logger/logger.h"

namespace vmwp::vmware {

namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// "2024-01-10 10:00:00.5": date and clock reading with the fraction's
// trailing zeros dropped.
std::string WallClockText(system_clock::time_point tp) {
  auto ns = std::chrono::time_point_cast<nanoseconds>(tp);
  // Rounding down, not toward zero, keeps the fraction non-negative even for times before 1970;
  // the digit handling below relies on that.
  auto whole = date::floor<std::chrono::seconds>(ns);
  auto fraction = (ns - whole).count();
  std::string text = date::format("%Y-%m-%d %H:%M:%S", whole);
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Leading zeros restore the place value before trailing ones go: 5000000 ns becomes
    // "005000000", then "005".
    digits.insert(0, 9 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

// Reads WallClockText's form back as a clock reading without a zone.
std::optional<date::local_time<nanoseconds>> ParseWallClock(std::string_view text) {
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  int used = 0;
  const std::string copy(text);
  // %n stores how many characters were read but does not count as a conversion, so a full match
  // returns 6 and `used` marks where the fraction starts.
  if (std::sscanf(copy.c_str(), "%5d-%2u-%2u %2u:%2u:%2u%n", &y, &mo, &d, &h, &mi, &sec, &used) !=
      6) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(static_cast<size_t>(used));
  int64_t fraction = 0;
  if (!rest.empty()) {
    // A dot and one to nine digits; the upper bound also keeps the padding count 9 - digits.size()
    // below from wrapping around.
    if (rest.front() != '.' || rest.size() < 2 || rest.size() > 10) return std::nullopt;
    std::string digits(rest.substr(1));
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // Scales to nanoseconds: "5" becomes "500000000", half a second.
    digits.append(9 - digits.size(), '0');
    fraction = std::stoll(digits);
  }
  date::year_month_day ymd{date::year{y}, date::month{mo}, date::day{d}};
  // ymd.ok() rejects dates that do not exist, such as 30 February.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return date::local_days{ymd} + std::chrono::hours{h} + std::chrono::minutes{mi} +
         std::chrono::seconds{sec} + nanoseconds{fraction};
}

}  // namespace

json::Time GetLastBootUpTime(const vim::types::HostSystem& host, std::string_view txid) {
  if (!host.runtime || !host.runtime->bootTime) return json::Time();
  const system_clock::time_point boot = *host.runtime->bootTime;
  if (!host.config || !host.config->dateTimeInfo || !host.config->dateTimeInfo->timeZone) {
    return boot;
  }
  const std::string& zone_name = host.config->dateTimeInfo->timeZone->description;
  // An empty name is UTC, as for the zone database's own callers.
  if (zone_name == "UTC" || zone_name.empty()) return boot;

  const std::string text = WallClockText(boot);

  const date::time_zone* zone = nullptr;
  try {
    // An unknown name makes locate_zone throw; catching it here lets the reported time stand
    // instead of ending the collection.
    zone = date::locate_zone(zone_name);
  } catch (const std::exception&) {
    logger::Get()->Info(txid, "Failed to Load Location. Error: %v",
                        runtime::Error::New("unknown time zone " + zone_name));
    return boot;
  }

  std::optional<date::local_time<nanoseconds>> local = ParseWallClock(text);
  if (!local) {
    logger::Get()->Info(txid, "Failed to parse in location. Error: %v",
                        runtime::Error::New("parsing time \"" + text + "\" failed"));
    return json::Time();
  }
  // A clock reading that a change of offset repeats or skips is read with
  // the earlier offset.
  return std::chrono::time_point_cast<system_clock::duration>(
      zone->to_sys(*local, date::choose::earliest));
}

}  // namespace vmwp::vmware
