// What the program knows about itself: the embedded version text, the build
// time and commit, and when this process started. Built once per process.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "json/record.h"
#include "json/time.h"
#include "runtime/error.h"

namespace vmwp::v17::app {

struct SymanticVersion {
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Patch = 0;
  int64_t Build = 0;
  // "major.minor.patch.build"
  std::string String() const;
  static const json::Record<SymanticVersion>& JsonRecord();
};

struct FixedFileInfo {
  SymanticVersion FileVersion;
  SymanticVersion ProductVersion;
  std::string FileType;
  static const json::Record<FixedFileInfo>& JsonRecord();
};

struct StringFileInfo {
  std::string Description;
  std::string Copyright;
  std::string Filename;
  std::string ProductVersion;
  std::string ProductName;
  static const json::Record<StringFileInfo>& JsonRecord();
};

struct Metadata {
  app::FixedFileInfo FixedFileInfo;
  app::StringFileInfo StringFileInfo;
  json::Time RunningSince;
  json::Time CompiledOn;
  std::string BuildSHA;
  static const json::Record<Metadata>& JsonRecord();
};

// The three values fixed when the program is built.
struct BuildInputs {
  std::string versionText;  // JSON: FixedFileInfo, StringFileInfo, VarFileInfo
  std::string buildTime;    // RFC 1123 with a numeric zone
  std::string commit;       // may be empty
};

// Must be called before the first GetMetadata.
void SetBuildInputs(BuildInputs inputs);

// The cached record and, on the first call only, the error of reading the
// version text. A build time that does not parse is reported on standard
// output and replaced by the start time.
std::pair<const Metadata&, runtime::Error> GetMetadata();

// Builds a record from explicit inputs (no caching); `now` is the start time
// and `out` receives the build-time parse error, if any.
std::pair<Metadata, runtime::Error> BuildMetadata(const BuildInputs& inputs, json::Time now,
                                                  std::ostream& out);

// "Mon, 02 Jan 2006 15:04:05 -0700".
runtime::Result<json::Time> ParseRFC1123Z(std::string_view text);

// The answer of the "Version" command.
struct Version {
  std::string Name;
  std::string FileVersion;
  std::string ProductVersion;
  json::Time LastModifiedOn;
  std::string BuildSHA;
  json::Time CompiledOn;
  json::Time RunningSince;
  static const json::Record<Version>& JsonRecord();
};

Version CreateVersion(const Metadata& m);
// Compact JSON without a line end.
runtime::Error WriteVersion(std::ostream& out, const Version& v);

}  // namespace vmwp::v17::app
