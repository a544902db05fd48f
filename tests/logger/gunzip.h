// The text of a rotated, gzip-compressed log file.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

namespace vmwp::logger::testing {

// Fails the test (and gives "") when the file cannot be opened.
inline std::string Gunzip(const std::filesystem::path& p) {
  gzFile gz = gzopen(p.c_str(), "rb");
  EXPECT_NE(gz, nullptr) << p;
  if (gz == nullptr) return {};
  std::string out;
  char buf[8192];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(gz);
  return out;
}

}  // namespace vmwp::logger::testing
