// Starting a stand-in program (agent core, decipher service) for a test and
// waiting until it says it is listening.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace vmwp::testsupport {

// Null, with a test failure recorded, when the program did not start or did
// not print its "<name> listening on <path>" line within ten seconds.
inline std::unique_ptr<Process> StartListening(std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  auto proc = Process::Spawn(spec);
  EXPECT_TRUE(proc.ok()) << proc.error().Text();
  if (!proc.ok()) return nullptr;
  auto line = (*proc)->WaitForLine(
      [](std::string_view l) { return l.find(" listening on ") != std::string_view::npos; },
      std::chrono::seconds(10));
  EXPECT_TRUE(line.ok()) << line.error().Text() << "\n" << (*proc)->Stderr();
  if (!line.ok()) return nullptr;
  return std::move(proc).value();
}

}  // namespace vmwp::testsupport
