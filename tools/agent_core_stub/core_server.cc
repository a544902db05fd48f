#include "agent_core_stub/core_server.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "decipher_stub/dev_encoding.h"
#include "protocol/header_keys.h"

namespace vmwp::tools {
namespace {

// The host list as the web function answers it: the encoded text as a JSON
// string followed by a line end, the way a JSON encoder writes a value.
runtime::Result<std::string> WebFunctionAnswer(const std::string& hosts_file) {
  std::string text = "[]";
  if (!hosts_file.empty()) {
    std::ifstream in(hosts_file);
    if (!in) return runtime::Error::New("cannot read hosts file " + hosts_file);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    return runtime::Error::New("hosts file " + hosts_file + " is not a JSON list");
  }
  // The text goes out as written: key spelling and order are part of what
  // tests of the plugin's decoding want to control.
  return nlohmann::json(DevEncode(text)).dump() + "\n";
}

// The longest a request is held without an answer.
constexpr std::chrono::seconds kMaxHold{120};

}  // namespace

void ApplyConnectionOptions(httplib::Server& server, const ConnectionOptions& options) {
  // cpp-httplib answers the last request it serves on a connection with
  // "Connection: close" and then closes it: a count of 1 closes after each.
  server.set_keep_alive_max_count(options.close_after_answer ? 1 : 1000);
  server.set_keep_alive_timeout(options.idle_close_seconds);
  constexpr size_t kThreads = 32;
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
}

void InstallCoreHandlers(httplib::Server& server, const CoreOptions& options, Recorder& recorder,
                         FailRules& rules) {
  server.Post("/_control/fail", [&rules](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.contains("path") || !body["path"].is_string() ||
        !body.contains("status") || !body["status"].is_number_integer()) {
      res.status = 400;
      res.set_content("want {\"path\": string, \"status\": number}\n", "text/plain");
      return;
    }
    auto rule = ParseFailRule(body["path"].get<std::string>() + "=" +
                              std::to_string(body["status"].get<int>()));
    if (!rule.ok()) {
      res.status = 400;
      res.set_content(rule.error().Text() + "\n", "text/plain");
      return;
    }
    rules.Set(*rule);
    res.status = 200;
  });

  auto handle = [&options, &recorder, &rules](const httplib::Request& req, httplib::Response& res) {
    std::string tx(protocol::kRequestID);
    if (req.has_header(tx.c_str())) res.set_header(tx.c_str(), req.get_header_value(tx.c_str()));
    // Status 0 holds the request without an answer until the rule changes
    // (at most kMaxHold, so that a forgotten rule cannot hold a stop). A
    // held request is then answered 503: its sender may have given up long
    // ago, and must not be recorded as delivered.
    std::optional<int> status = rules.Lookup(req.path);
    if (status == 0) {
      const auto holdEnd = std::chrono::steady_clock::now() + kMaxHold;
      while (rules.Lookup(req.path) == 0 && std::chrono::steady_clock::now() < holdEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      status = 503;
    }
    res.status = status.value_or(200);
    if (res.status == 200 && req.path == options.webfunction_path) {
      auto answer = WebFunctionAnswer(options.hosts_file);
      if (answer.ok()) {
        res.set_content(*answer, "application/json");
      } else {
        std::cerr << "agent_core_stub: " << answer.error().Text() << std::endl;
        res.status = 500;
        res.set_content(answer.error().Text() + "\n", "text/plain");
      }
    }
    recorder.Record(req, res.status);
  };
  server.Post(R"(.*)", handle);
  server.Put(R"(.*)", handle);
  server.Delete(R"(.*)", handle);
  server.Get(R"(.*)", handle);
}

}  // namespace vmwp::tools
