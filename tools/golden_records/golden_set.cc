#include "golden_records/golden_set.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "golden_records/json_diff.h"

namespace vmwp::tools::golden {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kShownDifferences = 12;  // per pair of records
constexpr std::size_t kShownText = 160;        // characters of one value

std::string Compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Shortened(const std::string& text) {
  if (text.size() <= kShownText) return text;
  return text.substr(0, kShownText) + "... (" + std::to_string(text.size()) + " chars)";
}

void Add(Scenario& scenario, const Group& group, Json record, bool optional) {
  std::string key = Compact(record);
  auto [it, added] =
      scenario[group].try_emplace(std::move(key), Entry{std::move(record), optional});
  if (!added) it->second.optional = it->second.optional && optional;
}

runtime::Result<Scenario> ReadFile(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return runtime::Error::New("cannot read " + file.string());
  Scenario scenario;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty()) continue;
    Json parsed = Json::parse(line, nullptr, false);
    if (!parsed.is_object()) {
      return runtime::Error::New(file.string() + ":" + std::to_string(number) +
                                 ": not a JSON object");
    }
    if (parsed.contains("record")) {
      Group group{parsed.value("path", ""), parsed.value("kind", ""), parsed.value("host", "")};
      Add(scenario, group, std::move(parsed["record"]), parsed.value("optional", false));
    } else {
      for (auto& entry : Normalise(parsed)) {
        Add(scenario, entry.group, std::move(entry.record), false);
      }
    }
  }
  return scenario;
}

std::string Describe(const Group& group) {
  return group.path + " " + group.kind + " host " + (group.host.empty() ? "(none)" : group.host);
}

// The record of `candidates` with the fewest leaf differences from `record`.
const Json* Nearest(const Json& record, const std::vector<const Json*>& candidates,
                    std::vector<LeafDifference>* differences) {
  const Json* best = nullptr;
  for (const Json* candidate : candidates) {
    auto d = Differences(*candidate, record);
    if (best == nullptr || d.size() < differences->size()) {
      best = candidate;
      *differences = std::move(d);
    }
  }
  return best;
}

void Show(const std::vector<LeafDifference>& differences, std::ostream& out) {
  for (std::size_t i = 0; i < differences.size() && i < kShownDifferences; ++i) {
    const auto& d = differences[i];
    out << "        " << (d.pointer.empty() ? "(whole record)" : d.pointer) << ": before "
        << Shortened(d.before) << ", after " << Shortened(d.after) << "\n";
  }
  if (differences.size() > kShownDifferences) {
    out << "        ... and " << differences.size() - kShownDifferences << " more\n";
  }
}

// Compares one group; returns the number of differences it reported.
int CompareGroup(const Group& group, const Records* before, const Records* after,
                 std::ostream& out) {
  std::vector<const Json*> added, missing, before_all, after_all;
  if (after != nullptr) {
    for (const auto& [key, entry] : *after) {
      after_all.push_back(&entry.record);
      if (before == nullptr || before->count(key) == 0) added.push_back(&entry.record);
    }
  }
  if (before != nullptr) {
    for (const auto& [key, entry] : *before) {
      before_all.push_back(&entry.record);
      if (!entry.optional && (after == nullptr || after->count(key) == 0)) {
        missing.push_back(&entry.record);
      }
    }
  }
  if (added.empty() && missing.empty()) return 0;
  out << "  " << Describe(group) << ":";
  if (before == nullptr) out << " a group not sent before";
  if (after == nullptr || after_all.empty()) out << " a group no longer sent";
  out << "\n";
  // A record that is new is shown against the most similar one that went
  // missing (a changed record), else against the most similar one before.
  // Records that differ in the same way are shown once, with their number.
  std::vector<std::pair<std::string, int>> blocks;
  auto block = [&](const std::string& head, const std::vector<LeafDifference>* differences) {
    std::ostringstream text;
    text << head << (differences != nullptr ? ":\n" : "\n");
    if (differences != nullptr) Show(*differences, text);
    auto it = std::find_if(blocks.begin(), blocks.end(),
                           [&](const auto& b) { return b.first == text.str(); });
    if (it == blocks.end()) {
      blocks.emplace_back(text.str(), 1);
    } else {
      ++it->second;
    }
  };
  for (const Json* record : added) {
    std::vector<LeafDifference> differences;
    const Json* like = Nearest(*record, missing, &differences);
    if (like != nullptr) {
      missing.erase(std::find(missing.begin(), missing.end(), like));
      block("changed", &differences);
    } else if (Nearest(*record, before_all, &differences) != nullptr) {
      block("new, nearest record before differs in", &differences);
    } else {
      block("new: " + Shortened(Compact(*record)), nullptr);
    }
  }
  // A changed record counts once: the ones it replaced are gone from `missing`.
  const int found = static_cast<int>(added.size() + missing.size());
  for (const Json* record : missing) {
    std::vector<LeafDifference> differences;
    if (Nearest(*record, after_all, &differences) != nullptr) {
      // Differences are kept as before -> after: this record is "before".
      for (auto& d : differences) std::swap(d.before, d.after);
      block("no longer sent, nearest record after differs in", &differences);
    } else {
      block("no longer sent: " + Shortened(Compact(*record)), nullptr);
    }
  }
  for (const auto& [text, count] : blocks) {
    out << "    " << (count > 1 ? "(" + std::to_string(count) + " records) " : "") << text;
  }
  return found;
}

}  // namespace

runtime::Result<Scenarios> ReadScenarios(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return runtime::Error::New(dir.string() + " is not a folder");
  Scenarios scenarios;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    const fs::path& file = item.path();
    if (file.extension() != ".jsonl") continue;
    auto scenario = ReadFile(file);
    if (!scenario.ok()) return scenario.error();
    scenarios[file.stem().string()] = std::move(scenario).value();
  }
  if (ec) return runtime::Error::New("listing " + dir.string() + ": " + ec.message());
  return scenarios;
}

Scenarios Merge(const std::vector<Scenarios>& captures) {
  Scenarios merged;
  for (const Scenarios& capture : captures) {
    for (const auto& [name, scenario] : capture) {
      for (const auto& [group, records] : scenario) {
        for (const auto& [key, entry] : records) Add(merged[name], group, entry.record, true);
      }
    }
  }
  // Required: what every capture holds.
  for (auto& [name, scenario] : merged) {
    for (auto& [group, records] : scenario) {
      for (auto& [key, entry] : records) {
        entry.optional = !std::all_of(captures.begin(), captures.end(), [&](const Scenarios& c) {
          auto s = c.find(name);
          if (s == c.end()) return false;
          auto g = s->second.find(group);
          if (g == s->second.end()) return false;
          auto r = g->second.find(key);
          return r != g->second.end() && !r->second.optional;
        });
      }
    }
  }
  return merged;
}

runtime::Error WriteGolden(const Scenarios& scenarios, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return runtime::Error::New("creating " + dir.string() + ": " + ec.message());
  for (const auto& [name, scenario] : scenarios) {
    const fs::path file = dir / (name + ".jsonl");
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [group, records] : scenario) {
      for (const auto& [key, entry] : records) {
        Json line = {{"path", group.path}, {"kind", group.kind}, {"host", group.host}};
        if (entry.optional) line["optional"] = true;
        line["record"] = entry.record;
        out << Compact(line) << "\n";
      }
    }
    out.flush();
    if (!out) return runtime::Error::New("writing " + file.string());
  }
  return {};
}

Comparison Compare(const Scenarios& before, const Scenarios& after, std::ostream& out) {
  Comparison result;
  std::set<std::string> names;
  for (const auto& [name, s] : before) names.insert(name);
  for (const auto& [name, s] : after) names.insert(name);
  for (const std::string& name : names) {
    ++result.scenarios;
    auto b = before.find(name);
    auto a = after.find(name);
    if (a == after.end() || b == before.end()) {
      out << name << ": " << (a == after.end() ? "not in the capture" : "not in the golden set")
          << "\n";
      ++result.differing;
      ++result.differences;
      continue;
    }
    std::set<Group> groups;
    for (const auto& [g, r] : b->second) groups.insert(g);
    for (const auto& [g, r] : a->second) groups.insert(g);
    std::ostringstream report;
    int found = 0;
    for (const Group& group : groups) {
      auto bg = b->second.find(group);
      auto ag = a->second.find(group);
      found += CompareGroup(group, bg == b->second.end() ? nullptr : &bg->second,
                            ag == a->second.end() ? nullptr : &ag->second, report);
    }
    if (found > 0) {
      out << name << ": " << found << " difference" << (found == 1 ? "" : "s") << "\n"
          << report.str();
      ++result.differing;
      result.differences += found;
    }
  }
  return result;
}

}  // namespace vmwp::tools::golden
