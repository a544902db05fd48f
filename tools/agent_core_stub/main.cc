// Development stand-in for the agent core. `serve` listens on the
// plugin-to-core channel; `send` sends one request to a socket.
#include <httplib.h>
#include <CLI/CLI.hpp>

#include <iostream>

#include "agent_core_stub/core_server.h"
#include "agent_core_stub/send_command.h"
#include "decipher_stub/serve_unix.h"
#include "netutil/channel.h"

int main(int argc, char** argv) {
  vmwp::tools::BlockStopSignals();
  CLI::App app{"agent core stand-in: records the plugin's messages, answers the web function"};
  app.require_subcommand(1);

  auto* serve = app.add_subcommand("serve", "listen on the plugin-to-core channel");
  std::string channel = R"(\\.\pipe\VmwareToCore)";
  std::string record = "agent_core_records.jsonl";
  std::vector<std::string> fail_rules;
  vmwp::tools::CoreOptions core;
  serve->add_option("--channel", channel, "socket path or \\\\.\\pipe\\NAME channel name")
      ->capture_default_str();
  serve->add_option("--record", record, "file that receives one JSON line per message")
      ->capture_default_str();
  serve->add_option("--hosts", core.hosts_file, "JSON list of hosts for the web function");
  serve->add_option("--webfunction-path", core.webfunction_path, "path of the web-function call")
      ->capture_default_str();
  serve->add_option("--fail", fail_rules, "PATH=STATUS: answer PATH with STATUS (repeatable)");
  vmwp::tools::ConnectionOptions connections;
  serve
      ->add_flag("--close-after-answer", connections.close_after_answer,
                 "close every connection after its answer instead of keeping it")
      ->envname("VMWP_AGENT_CORE_STUB_CLOSE");
  serve
      ->add_option("--idle-close", connections.idle_close_seconds,
                   "seconds a kept connection waits for its next request")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));

  auto* send = app.add_subcommand("send", "send one request and print the answer");
  vmwp::tools::SendOptions send_options;
  std::string body;
  send->add_option("--socket", send_options.socket, "socket path or channel name")->required();
  send->add_option("--path", send_options.path, "request path")->required();
  auto* body_opt = send->add_option("--body", body, "request body");
  send->add_option("--header", send_options.headers, "Name=Value (repeatable)");
  send->add_option("--timeout", send_options.timeout_seconds, "seconds for connect, write, read")
      ->capture_default_str();

  CLI11_PARSE(app, argc, argv);

  if (send->parsed()) {
    if (body_opt->count() > 0) send_options.body = body;
    return vmwp::tools::RunSend(send_options);
  }

  vmwp::tools::FailRules rules;
  for (const auto& text : fail_rules) {
    auto rule = vmwp::tools::ParseFailRule(text);
    if (!rule.ok()) {
      std::cerr << "agent_core_stub: " << rule.error().Text() << "\n";
      return 2;
    }
    rules.Set(*rule);
  }
  auto path = vmwp::netutil::ChannelSocketPath(channel);
  if (!path.ok()) {
    std::cerr << "agent_core_stub: " << path.error().Text() << "\n";
    return 2;
  }
  auto recorder = vmwp::tools::Recorder::Open(record);
  if (!recorder.ok()) {
    std::cerr << "agent_core_stub: " << recorder.error().Text() << "\n";
    return 2;
  }
  httplib::Server server;
  vmwp::tools::ApplyServerTimeouts(server);
  vmwp::tools::ApplyConnectionOptions(server, connections);
  vmwp::tools::InstallCoreHandlers(server, core, **recorder, rules);
  return vmwp::tools::ServeUnixUntilSignal(server, *path, "agent_core_stub");
}
