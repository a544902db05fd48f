/*
 * Builds a log line in one string: the reserve is an estimate covering the variable parts, and
 * each part is then appended in its fixed order, time first.
 */
#include "logger/text_encoder.h"

#include <cstdio>
#include <ctime>

namespace vmwp::logger {
namespace {

// YYYY/MM/DD hh:mm:ss.uuuuuu in local time.
void AppendTime(std::string& out, std::chrono::system_clock::time_point now) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(us / 1000000);
  long micros = static_cast<long>(us % 1000000);
  // Division truncates towards zero, so a time before 1970 leaves a negative remainder: -1 us
  // gives second 0 and -1, corrected here to second -1 and 999999.
  if (micros < 0) {
    micros += 1000000;
    --secs;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%06ld", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string EncodeText(std::chrono::system_clock::time_point now, std::string_view hostName,
                       std::string_view serviceName, const Entry& entry) {
  std::string out;
  out.reserve(96 + hostName.size() + serviceName.size() + entry.transactionID.size() +
              entry.message.size());
  AppendTime(out, now);
  out += ' ';
  out += hostName;
  out += ' ';
  out += serviceName;
  out += ' ';
  out += entry.transactionID;
  out += ' ';
  out += CallerText(entry.location);
  out += ": ";
  out += entry.level.Effective().name;
  out += ' ';
  out += entry.message;
  // A message that brings its own line end gets no second one; an empty message still ends the
  // line.
  if (!entry.message.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace vmwp::logger
