#include "v17/app/metadata.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>

#include "runtime/sprintf.h"

namespace vmwp::v17::app {

std::string SymanticVersion::String() const {
  return runtime::Sprintf("%v.%v.%v.%v", Major, Minor, Patch, Build);
}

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

runtime::Result<json::Time> ParseRFC1123Z(std::string_view text) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  const std::string s(text);
  char day[4] = {}, mon[4] = {}, sign = 0;
  int dd = 0, yyyy = 0, hh = 0, mi = 0, ss = 0, zone = 0, consumed = 0;
  const int n = std::sscanf(s.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %c%4d%n", day, &dd, mon, &yyyy,
                            &hh, &mi, &ss, &sign, &zone, &consumed);
  auto fail = [&] {
    return runtime::Error::New(runtime::Sprintf(
        "parsing time %q as \"Mon, 02 Jan 2006 15:04:05 -0700\": cannot parse", s));
  };
  if (n != 9 || static_cast<size_t>(consumed) != s.size() || (sign != '+' && sign != '-')) {
    return fail();
  }
  std::optional<int> month;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (std::string_view(mon) == kMonths[i]) month = static_cast<int>(i);
  }
  bool dayOk = false;
  for (const char* d : kDays) dayOk = dayOk || std::string_view(day) == d;
  if (!month || !dayOk || dd < 1 || dd > 31 || hh > 23 || mi > 59 || ss > 59 || zone % 100 > 59) {
    return fail();
  }
  std::tm tm{};
  tm.tm_year = yyyy - 1900;
  tm.tm_mon = *month;
  tm.tm_mday = dd;
  tm.tm_hour = hh;
  tm.tm_min = mi;
  tm.tm_sec = ss;
  const int offset = (zone / 100 * 3600 + zone % 100 * 60) * (sign == '-' ? -1 : 1);
  const std::time_t utc = timegm(&tm) - offset;
  return json::Time(std::chrono::system_clock::from_time_t(utc));
}

std::pair<Metadata, runtime::Error> BuildMetadata(const BuildInputs& inputs, json::Time now,
                                                  std::ostream& out) {
  Metadata m;
  runtime::Result<json::Time> compiled = ParseRFC1123Z(inputs.buildTime);
  if (!compiled.ok()) out << compiled.error().Text() << "\n";
  m.RunningSince = now;
  m.CompiledOn = compiled.ok() ? *compiled : now;
  m.BuildSHA = inputs.commit;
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
  Inputs() = std::move(inputs);
}

std::pair<const Metadata&, runtime::Error> GetMetadata() {
  static std::once_flag once;
  static Metadata cached;
  runtime::Error first;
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
  return out ? runtime::Error() : runtime::Error::New("write version: output failed");
}

}  // namespace vmwp::v17::app
