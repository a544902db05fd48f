// Golden records of the end-to-end scenarios: what the agent core received,
// normalised, reduced to distinct records and compared across builds.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

#include "golden_records/golden_set.h"

namespace golden = vmwp::tools::golden;

// Returns 0 on success, 2 when input cannot be read or the golden set cannot be written, and 1
// when compare finds differing scenarios, so a script can tell a difference from a failure. Bad
// arguments leave through CLI11_PARSE with the exit code of CLI11.
int main(int argc, char** argv) {
  CLI::App app{"golden records: what the agent core received, compared across builds"};
  // Exactly one subcommand must be given. The code after the normalise and build branches relies
  // on this and takes compare for granted.
  app.require_subcommand(1);

  auto* build = app.add_subcommand(
      "build", "merge captures of one build into a golden set (records not in all are optional)");
  // The options keep references to these variables and fill them during parsing, so they must live
  // until CLI11_PARSE is done.
  std::string out_dir;
  std::vector<std::string> captures;
  build->add_option("OUT", out_dir, "folder for the golden set")->required();
  build->add_option("CAPTURE", captures, "capture folders (or golden sets)")->required();

  auto* compare = app.add_subcommand(
      "compare", "report what AFTER received that BEFORE did not, and the reverse");
  std::string before_dir, after_dir;
  compare->add_option("BEFORE", before_dir, "golden set or capture folder")->required();
  compare->add_option("AFTER", after_dir, "capture folder (or golden set)")->required();

  auto* normalise = app.add_subcommand(
      "normalise", "print each record of a record file as the entries it is compared by");
  std::string record_file;
  normalise->add_option("FILE", record_file, "record file of the agent-core stand-in")->required();

  CLI11_PARSE(app, argc, argv);

  if (normalise->parsed()) {
    std::ifstream in(record_file);
    if (!in) {
      std::cerr << "golden_records: cannot read " << record_file << "\n";
      return 2;
    }
    for (std::string line; std::getline(in, line);) {
      // Parsing without exceptions turns a malformed or blank line into a discarded value, which
      // is not an object and is skipped.
      auto record = golden::Json::parse(line, nullptr, false);
      if (!record.is_object()) continue;
      // One output line per record: an events record with two events prints an array of three
      // entries, its envelope first.
      golden::Json entries = golden::Json::array();
      for (auto& entry : golden::Normalise(record)) {
        entries.push_back({{"path", entry.group.path},
                           {"kind", entry.group.kind},
                           {"host", entry.group.host},
                           {"record", std::move(entry.record)}});
      }
      std::cout << entries.dump(-1, ' ', false, golden::Json::error_handler_t::replace) << "\n";
    }
    return 0;
  }

  if (build->parsed()) {
    std::vector<golden::Scenarios> read;
    for (const auto& dir : captures) {
      auto scenarios = golden::ReadScenarios(dir);
      // The first capture that fails ends the run before anything is written to OUT.
      if (!scenarios.ok()) {
        std::cerr << "golden_records: " << scenarios.error().Text() << "\n";
        return 2;
      }
      read.push_back(std::move(scenarios).value());
    }
    if (auto error = golden::WriteGolden(golden::Merge(read), out_dir)) {
      std::cerr << "golden_records: " << error.Text() << "\n";
      return 2;
    }
    return 0;
  }

  auto before = golden::ReadScenarios(before_dir);
  auto after = golden::ReadScenarios(after_dir);
  // Both sides have been read by now, but only one error is printed, that of BEFORE first.
  for (const auto* side : {&before, &after}) {
    if (!side->ok()) {
      std::cerr << "golden_records: " << side->error().Text() << "\n";
      return 2;
    }
  }
  const golden::Comparison result = golden::Compare(*before, *after, std::cout);
  std::cout << result.scenarios << " scenarios compared, " << result.differing << " differ ("
            << result.differences << " records)\n";
  return result.differing == 0 ? 0 : 1;
}
