/*
 * Checks a plugin configuration without starting the plugin and returns the findings in the order
 * the checks ran. CheckConfiguration first uses the plugin's own loader; if that fails, the one
 * problem is the whole result. Otherwise it parses the file again as plain JSON, to find unknown
 * keys and a bad log level that the loaded record no longer shows, and then examines the loaded
 * record for kinds, durations, TLS and counters. The checks share nothing but the Findings they
 * append to, so their order only decides the order of the output.
 */
#include "check/config_check.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "broadcast/loop.h"
#include "check/known_counters.h"
#include "check/nearest.h"
#include "config/load.h"
#include "config/perf_cfg_service.h"
#include "hosts/heartbeat.h"
#include "hosts/kinds.h"
#include "json/file.h"
#include "json/record.h"
#include "json/value.h"
#include "runtime/duration.h"
#include "runtime/sprintf.h"
#include "runtime/strings.h"
#include "vim/trust_store.h"

namespace vmwp::check {
namespace {

using namespace std::chrono_literals;

// What the reconnection passes use when reconnectMaxInterval does not parse.
constexpr std::chrono::nanoseconds kReconnectMaxDefault = 600s;

class Findings {
 public:
  template <class... A>
  void Problem(std::string_view format, const A&... args) {
    list_.push_back({Finding::kProblem, runtime::Sprintf(format, args...)});
  }
  template <class... A>
  void Note(std::string_view format, const A&... args) {
    list_.push_back({Finding::kNote, runtime::Sprintf(format, args...)});
  }
  // Moves the list out, so this is the last call on a Findings.
  std::vector<Finding> Take() { return std::move(list_); }

 private:
  std::vector<Finding> list_;
};

// The keys the loader knows, taken from the record's own description: a
// default record written out names every key, and a block's keys are those
// of its object.
struct KnownKeys {
  std::vector<std::string> top;
  std::map<std::string, std::vector<std::string>> blocks;
};

const KnownKeys& Known() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // between threads. A field added to config::Config becomes known here by itself, provided a
  // default record writes it out.
  static const KnownKeys known = [] {
    KnownKeys k;
    auto text = json::Marshal(config::Config{});
    if (!text.ok()) return k;
    auto doc = json::Document::Parse(*text);
    if (!doc.ok()) return k;
    const json::Value root = doc->Root();
    for (size_t i = 0; i < root.size(); ++i) {
      const std::string key(root.KeyAt(i));
      k.top.push_back(key);
      const json::Value v = root.ValueAt(i);
      // A key whose default is not an object gets no entry in blocks, which CheckKeys takes to
      // mean that there is nothing inside to check.
      if (v.kind() != json::Value::Kind::kObject) continue;
      std::vector<std::string>& inner = k.blocks[key];
      for (size_t j = 0; j < v.size(); ++j) inner.emplace_back(v.KeyAt(j));
    }
    return k;
  }();
  return known;
}

// The known key that `key` stands for (the loader matches without regard
// to case), if any.
std::optional<std::string> Match(std::string_view key, const std::vector<std::string>& known) {
  for (const std::string& k : known) {
    // Returns the record's spelling, not the file's, because CheckKeys compares and looks up the
    // result exactly: BROADCASTINTERVAL comes back as broadcastInterval.
    if (runtime::EqualFold(k, key)) return k;
  }
  return std::nullopt;
}

void UnknownKey(Findings& f, const std::string& key, const std::string& nearest) {
  if (nearest.empty()) {
    f.Problem("unknown key %q is ignored", key);
  } else {
    f.Problem("unknown key %q is ignored; did you mean %q?", key, nearest);
  }
}

void CheckKeys(Findings& f, const json::Value& root) {
  const KnownKeys& known = Known();
  for (size_t i = 0; i < root.size(); ++i) {
    const std::string key(root.KeyAt(i));
    const std::optional<std::string> top = Match(key, known.top);
    if (!top) {
      UnknownKey(f, key, Nearest(key, known.top));
      continue;
    }
    // The kinds under broadcastInterval are checked on the loaded record,
    // which the environment may have replaced.
    if (*top == "broadcastInterval") continue;
    auto block = known.blocks.find(*top);
    const json::Value v = root.ValueAt(i);
    // The check goes one level deep: keys of objects nested inside a block are not looked at.
    if (block == known.blocks.end() || v.kind() != json::Value::Kind::kObject) continue;
    for (size_t j = 0; j < v.size(); ++j) {
      const std::string inner(v.KeyAt(j));
      if (Match(inner, block->second)) continue;
      const std::string nearest = Nearest(inner, block->second);
      // Both names carry the block's prefix. An empty suggestion has to stay empty, since
      // UnknownKey would otherwise offer the block name and a bare dot.
      UnknownKey(f, *top + "." + inner, nearest.empty() ? "" : *top + "." + nearest);
    }
  }
}

// A level the loader does not know loads as INFO without a word.
void CheckLogLevel(Findings& f, const json::Value& root) {
  for (size_t i = 0; i < root.size(); ++i) {
    if (!runtime::EqualFold(root.KeyAt(i), "logLevel")) continue;
    const json::Value v = root.ValueAt(i);
    if (v.IsNull()) continue;
    const std::string raw = v.Dump();
    // INFO comes back both for INFO itself and for an unknown level, so the text decides. The
    // value "info" upper-cases to the JSON form of INFO and passes; "verbose" also loads as INFO
    // but differs in text and is reported.
    if (logger::LogLevelFromJSON(raw) == logger::kInfo &&
        runtime::ToUpper(runtime::TrimSpace(raw)) != logger::kInfo.ToJSON()) {
      f.Problem(
          "logLevel %s is not a level (OFF, FATAL, ERROR, WARN, INFO, DEBUG, TRACE); INFO "
          "applies",
          raw);
    }
  }
}

// Compares the table and the configuration in both directions: first the entries that name no
// kind, then the kinds with a missing or unusable entry.
void CheckKinds(Findings& f, const config::Config& cfg) {
  std::vector<std::string> kinds;
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) kinds.push_back(kind->key);
  const std::string fallback = runtime::FormatDuration(broadcast::kDefaultInterval);
  for (const auto& [kind, interval] : cfg.BroadcastInterval) {
    // Unlike the keys that go through Match, kind names are compared exactly, so an entry that
    // differs only in case is reported as well.
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) continue;
    const std::string nearest = Nearest(kind, kinds);
    if (nearest.empty()) {
      f.Problem("broadcastInterval names no kind %q; it is ignored", kind);
    } else {
      f.Problem("broadcastInterval names no kind %q; it is ignored (did you mean %q?)", kind,
                nearest);
    }
  }
  for (const hosts::KindDescriptor* descriptor : hosts::Kinds()) {
    const std::string kind = descriptor->key;
    auto it = cfg.BroadcastInterval.find(kind);
    if (it == cfg.BroadcastInterval.end()) {
      // Leaving a kind out is how a configuration turns it off; an opt-in
      // kind is off until asked for, which needs no saying.
      if (descriptor->optIn) continue;
      f.Note("kind %s is disabled: broadcastInterval has no entry for it", kind);
      continue;
    }
    // An entry that is present keeps its kind on, whatever its value: "0s" does not turn the kind
    // off but makes it run at the default interval. That is why both branches name the fallback.
    auto d = it->second.Duration();
    if (!d.ok()) {
      f.Problem("broadcastInterval.%s %q is not a duration; kind %s runs every %s (the default)",
                kind, it->second.str(), kind, fallback);
    } else if (*d <= 0ns) {
      f.Problem("broadcastInterval.%s %q is zero or negative; kind %s runs every %s (the default)",
                kind, it->second.str(), kind, fallback);
    }
  }
}

// A duration whose user falls back to `fallback` when it does not parse or
// is not positive; an absent one is the default, not a problem.
void CheckDuration(Findings& f, std::string_view key, const config::DurationString& value,
                   std::chrono::nanoseconds fallback, std::string_view use) {
  if (value.empty()) return;
  // A value such as "soon" fails to parse and takes the first branch; "-5s" parses and takes the
  // second.
  auto d = value.Duration();
  if (!d.ok()) {
    f.Problem("%s %q is not a duration; the %s is %s (the default)", key, value.str(), use,
              runtime::FormatDuration(fallback));
  } else if (*d <= 0ns) {
    f.Problem("%s %q is zero or negative; the %s is %s (the default)", key, value.str(), use,
              runtime::FormatDuration(fallback));
  }
}

void CheckTls(Findings& f, const config::Config& cfg) {
  // With verification off the CA file is not tried, so this note is the only TLS finding.
  if (cfg.InsecureSkipVerify) {
    f.Note("insecureSkipVerify is set: certificates of the vSphere endpoints are not verified");
    return;
  }
  // The store is loaded just to see whether it can be; only its error is used.
  auto store = vim::TrustStore::For(cfg.TLSCAFile);
  if (!store.ok()) {
    f.Problem("%v: no vSphere endpoint can be verified, so none can be reached", store.error());
  }
}

// The first error of a chain, without the layers that only name a code and
// a stack: "open X: no such file or directory", the parser's message.
std::string InnermostText(const runtime::Error& err) {
  runtime::Error e = err;
  while (e.Cause()) e = e.Cause();
  return e.Text();
}

// The counter file of `kind`, a kind that reads it on every run, and the
// list of it that is the kind's.
void CheckCounterFile(Findings& f, const hosts::KindDescriptor& descriptor,
                      const std::string& exeLink) {
  const std::string_view kind = descriptor.key;
  // The path is needed only for the messages. The service below locates the file itself, so both
  // must get the same exeLink for the message to name the file that was read.
  auto path = config::getPerformanceCounterConfigFilePath(exeLink);
  if (!path.ok()) {
    f.Problem("the counter file cannot be found: %v", path.error());
    return;
  }
  auto counters = config::NewPerfCfgService(std::make_shared<json::deserializerJSONImpl>(), exeLink)
                      ->GetPerformanceCounterConfig();
  if (!counters.ok()) {
    f.Problem(
        "counter file %s cannot be read (%v); kind %s fails every run with "
        "ERROR-PERF-CONFIG-FILE (the plugin reads it beside its executable, where the package, "
        "the install and the build put it)",
        *path, InnermostText(counters.error()), kind);
    return;
  }
  const auto& known = KnownCounters();
  size_t usable = 0;
  size_t recognised = 0;
  std::vector<std::string> catalogue;
  // counterList is a pointer to member that selects this kind's list in the loaded file.
  // CheckCounters has already ruled out null, which must hold before it is applied.
  for (const auto& entry : (*counters).*(descriptor.counterList)) {
    const model::Path& p = entry.Path;
    // An incomplete entry gets no finding of its own; it shows only through usable staying at 0
    // when no entry is complete.
    if (p.Object.empty() || p.Counter.empty()) continue;
    ++usable;
    // Object "cpu" and counter "usage" give "cpu.usage", the form looked up in the known set. Only
    // the outer ends are trimmed, not the space around the dot.
    const std::string name(runtime::TrimSpace(p.Object + "." + p.Counter));
    if (known.contains(name)) {
      ++recognised;
      continue;
    }
    // Nearest is given a vector, so the known set is copied at the first unknown name and reused
    // for the later ones.
    if (catalogue.empty()) catalogue.assign(known.begin(), known.end());
    const std::string nearest = Nearest(name, catalogue);
    if (nearest.empty()) {
      f.Note("counter %s in %s is not one an ESXi host offers", name, *path);
    } else {
      f.Note("counter %s in %s is not one an ESXi host offers; did you mean %s?", name, *path,
             nearest);
    }
  }
  // The two problems exclude each other. Four entries, one without a counter and three unknown,
  // give usable 3 and recognised 0: three notes and the second problem. If one of the three were
  // known, two notes would remain and no problem. An empty list takes the first branch.
  if (usable == 0) {
    f.Problem(
        "counter file %s names no counter (an entry needs both object and counter); kind "
        "%s sends records without data",
        *path, kind);
  } else if (recognised == 0) {
    f.Problem(
        "counter file %s names no counter an ESXi host offers; kind %s sends records "
        "without data",
        *path, kind);
  }
}

void CheckCounters(Findings& f, const config::Config& cfg, const std::string& exeLink) {
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
    // A kind without an interval does not run, so its counter file is not examined. One with an
    // unusable interval still runs at the default and is checked.
    if (kind->readsCounterConfig && kind->counterList != nullptr &&
        cfg.BroadcastInterval.contains(kind->key)) {
      CheckCounterFile(f, *kind, exeLink);
    }
  }
}

}  // namespace

std::vector<Finding> CheckConfiguration(const CheckOptions& options) {
  Findings f;
  auto loaded = config::Load(options.configPath);
  if (!loaded.ok()) {
    f.Problem("the configuration %s cannot be loaded, so the plugin would not start: %v",
              options.configPath, loaded.error());
    return f.Take();
  }
  const config::Config& cfg = **loaded;

  // The loader has read this file already; read again for what it skips.
  auto text = json::ReadWholeFile(config::CleanPath(options.configPath));
  // A failure of this second read or parse adds no finding; the checks on the loaded record still
  // run.
  if (text.ok()) {
    if (auto doc = json::Document::Parse(*text); doc.ok()) {
      const json::Value root = doc->Root();
      if (root.kind() == json::Value::Kind::kObject) {
        CheckKeys(f, root);
        CheckLogLevel(f, root);
      }
    }
  }

  CheckKinds(f, cfg);
  // A default-constructed block passed through the heartbeat's own functions yields the fallbacks
  // to quote, so the messages follow those functions if their defaults change.
  const config::Watchdog defaults;
  CheckDuration(f, "watchdog.pingInterval", cfg.Watchdog.PingInterval,
                hosts::hostHeartbeat::PingInterval(defaults), "heartbeat period");
  CheckDuration(f, "watchdog.maxAttemptInterval", cfg.Watchdog.MaxAttemptInterval,
                hosts::hostHeartbeat::MaxAttemptInterval(defaults), "longest heartbeat back-off");
  CheckDuration(f, "reconnectMaxInterval", cfg.ReconnectMaxInterval, kReconnectMaxDefault,
                "longest wait between reconnection passes");
  CheckTls(f, cfg);
  CheckCounters(f, cfg, options.exeLink);
  return f.Take();
}

bool HasProblems(const std::vector<Finding>& findings) {
  // Notes do not count here, and an empty list gives false.
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.severity == Finding::kProblem; });
}

}  // namespace vmwp::check
