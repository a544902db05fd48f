/*
 * Turns the values fixed at build time into one metadata record, and that record into a JSON
 * answer about the running version. SetBuildInputs stores the inputs; the first GetMetadata hands
 * them to BuildMetadata, which parses the build time, notes start time and commit, and decodes the
 * version text into the same record. CreateVersion then copies a selection into a flat Version for
 * WriteVersion to marshal. The JsonRecord tables tie JSON keys to members.
 */
#include "v17/app/metadata.h"

#include <array>
#include <iostream>
#include <mutex>
#include <optional>

#include "runtime/civil_time.h"
#include "runtime/sprintf.h"

namespace vmwp::v17::app {

std::string SymanticVersion::String() const {
  return runtime::Sprintf("%v.%v.%v.%v", Major, Minor, Patch, Build);
}

// The table is a function-local static, built once on the first call even when threads race, so
// callers share one object. The tables below work the same way.
const json::Record<SymanticVersion>& SymanticVersion::JsonRecord() {
  static const json::Record<SymanticVersion> r(
      json::Field("major", &SymanticVersion::Major), json::Field("minor", &SymanticVersion::Minor),
      json::Field("patch", &SymanticVersion::Patch), json::Field("build", &SymanticVersion::Build));
  return r;
}

const json::Record<FixedFileInfo>& FixedFileInfo::JsonRecord() {
  static const json::Record<FixedFileInfo> r(
      json::Field("FileVersion", &FixedFileInfo::FileVersion),
      json::Field("ProductVersion", &FixedFileInfo::ProductVersion),
      json::Field("FileType", &FixedFileInfo::FileType));
  return r;
}

const json::Record<StringFileInfo>& StringFileInfo::JsonRecord() {
  static const json::Record<StringFileInfo> r(
      json::Field("FileDescription", &StringFileInfo::Description),
      json::Field("LegalCopyright", &StringFileInfo::Copyright),
      json::Field("OriginalFilename", &StringFileInfo::Filename),
      json::Field("ProductVersion", &StringFileInfo::ProductVersion),
      json::Field("ProductName", &StringFileInfo::ProductName));
  return r;
}

const json::Record<Metadata>& Metadata::JsonRecord() {
  static const json::Record<Metadata> r(json::Field("FixedFileInfo", &Metadata::FixedFileInfo),
                                        json::Field("StringFileInfo", &Metadata::StringFileInfo),
                                        json::Field("RunningSince", &Metadata::RunningSince),
                                        json::Field("CompiledOn", &Metadata::CompiledOn),
                                        json::Field("BuildSHA", &Metadata::BuildSHA));
  return r;
}

const json::Record<Version>& Version::JsonRecord() {
  static const json::Record<Version> r(json::Field("name", &Version::Name),
                                       json::Field("file_version", &Version::FileVersion),
                                       json::Field("product_version", &Version::ProductVersion),
                                       json::Field("lastModifiedOn", &Version::LastModifiedOn),
                                       json::Field("build_sha", &Version::BuildSHA),
                                       json::Field("compiled_on", &Version::CompiledOn),
                                       json::Field("running_since", &Version::RunningSince));
  return r;
}

runtime::Result<json::Time> ParseRFC1123Z(std::string_view s) {
  using runtime::ReadByte;
  using runtime::ReadDigits;
  auto fail = [&] {
    return runtime::Error::New(runtime::Sprintf(
        "parsing time %q as \"Mon, 02 Jan 2006 15:04:05 -0700\": cannot parse", s));
  };
  // A three-letter name at s[pos] out of `count` names.
  auto read_name = [&](std::size_t& pos, std::string_view (*name)(unsigned), unsigned first,
                       unsigned count) -> std::optional<unsigned> {
    // Testing pos first keeps the unsigned subtraction from wrapping round to a huge length.
    if (pos > s.size() || s.size() - pos < 3) return std::nullopt;
    for (unsigned i = first; i < first + count; ++i) {
      if (s.substr(pos, 3) == name(i).substr(0, 3)) {
        pos += 3;
        return i;
      }
    }
    return std::nullopt;
  };
  std::size_t i = 0;
  int dd, yyyy, hh, mi, ss, zone;
  // Each reader works at the shared position i, so the order of the tests is the format itself.
  // The weekday must be one of the seven names but is not compared with the date.
  if (!read_name(i, runtime::WeekdayName, 0, 7) || !ReadByte(s, i, ',') || !ReadByte(s, i, ' ') ||
      !ReadDigits(s, i, 2, dd) || !ReadByte(s, i, ' ')) {
    return fail();
  }
  const std::optional<unsigned> month = read_name(i, runtime::MonthName, 1, 12);
  if (!month || !ReadByte(s, i, ' ') || !ReadDigits(s, i, 4, yyyy) || !ReadByte(s, i, ' ') ||
      !ReadDigits(s, i, 2, hh) || !ReadByte(s, i, ':') || !ReadDigits(s, i, 2, mi) ||
      !ReadByte(s, i, ':') || !ReadDigits(s, i, 2, ss) || !ReadByte(s, i, ' ') || i >= s.size()) {
    return fail();
  }
  const int sign = s[i] == '-' ? -1 : 1;
  // ++i steps over the sign before the four zone digits are read; i must then stand at the end, so
  // trailing text is refused.
  if ((s[i] != '+' && s[i] != '-') || !ReadDigits(s, ++i, 4, zone) || i != s.size()) return fail();
  const auto date = runtime::CivilDays(yyyy, *month, static_cast<unsigned>(dd));
  if (!date || hh > 23 || mi > 59 || ss > 59 || zone % 100 > 59) return fail();
  // Local time minus the signed zone gives UTC: for 15:04:05 -0700, zone is 700 and sign is -1, so
  // 7 h 0 min are added, giving 22:04:05.
  const std::chrono::sys_seconds utc =
      *date + std::chrono::hours(hh) + std::chrono::minutes(mi) + std::chrono::seconds(ss) -
      sign * (std::chrono::hours(zone / 100) + std::chrono::minutes(zone % 100));
  return json::Time(std::chrono::system_clock::time_point(utc));
}

std::pair<Metadata, runtime::Error> BuildMetadata(const BuildInputs& inputs, json::Time now,
                                                  std::ostream& out) {
  Metadata m;
  runtime::Result<json::Time> compiled = ParseRFC1123Z(inputs.buildTime);
  if (!compiled.ok()) out << compiled.error().Text() << "\n";
  m.RunningSince = now;
  m.CompiledOn = compiled.ok() ? *compiled : now;
  m.BuildSHA = inputs.commit;
  // The error travels beside the record instead of replacing it, so the caller gets a record even
  // when the text does not decode.
  runtime::Error err = json::Unmarshal(inputs.versionText, m);
  return {std::move(m), std::move(err)};
}

namespace {

BuildInputs& Inputs() {
  static BuildInputs inputs;
  return inputs;
}

}  // namespace

void SetBuildInputs(BuildInputs inputs) {
  // GetMetadata reads the inputs once, inside its call_once, so setting them later changes nothing
  // it returns.
  Inputs() = std::move(inputs);
}

std::pair<const Metadata&, runtime::Error> GetMetadata() {
  static std::once_flag once;
  static Metadata cached;
  runtime::Error first;
  // Threads arriving during the first call wait here until cached is filled. The error goes into a
  // local, so only the caller whose lambda ran receives it.
  std::call_once(once, [&] {
    auto built = BuildMetadata(Inputs(), json::Time(std::chrono::system_clock::now()), std::cout);
    cached = std::move(built.first);
    first = std::move(built.second);
  });
  return {cached, first};
}

Version CreateVersion(const Metadata& m) {
  Version v;
  v.Name = m.StringFileInfo.Filename;
  v.FileVersion = m.FixedFileInfo.FileVersion.String();
  v.ProductVersion = m.StringFileInfo.ProductVersion;
  v.BuildSHA = m.BuildSHA;
  v.CompiledOn = m.CompiledOn;
  v.RunningSince = m.RunningSince;
  return v;
}

runtime::Error WriteVersion(std::ostream& out, const Version& v) {
  runtime::Result<std::string> text = json::Marshal(v);
  if (!text.ok()) return text.error();
  out << *text;
  // Tests the stream's state without flushing it; a stream that had already failed before this
  // call gives the error too.
  return out ? runtime::Error() : runtime::Error::New("write version: output failed");
}

}  // namespace vmwp::v17::app
