// Development stand-in for the decipher service: answers the handshake and
// turns development-encoded host lists back into their JSON text.
#include <httplib.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

#include "decipher_stub/dev_encoding.h"
#include "decipher_stub/serve_unix.h"
#include "netutil/channel.h"

namespace {

constexpr const char* kRequestID = "X-Request-Id";

// Copies the caller's request ID to the answer and adds none when the caller sent none. Both
// handlers call it before anything can fail, so error answers carry the ID too.
void EchoRequestID(const httplib::Request& req, httplib::Response& res) {
  if (req.has_header(kRequestID)) res.set_header(kRequestID, req.get_header_value(kRequestID));
}

}  // namespace

int main(int argc, char** argv) {
  vmwp::tools::BlockStopSignals();
  CLI::App app{"decipher service stand-in: development encoding over a Unix-domain socket"};
  std::string socket = "/tmp/decipher-service-channel";
  int handshake_status = 200;
  int data_status = 200;
  app.add_option("--socket", socket, "socket path or \\\\.\\pipe\\NAME channel name")
      ->capture_default_str();
  // The range check runs during parsing, so a status such as 700 ends the program before the
  // socket is touched.
  app.add_option("--handshake-status", handshake_status, "status answered to /handshake")
      ->check(CLI::Range(100, 599))
      ->capture_default_str();
  app.add_option("--data-status", data_status,
                 "status answered to a decodable /data request (the JSON is still sent)")
      ->check(CLI::Range(100, 599))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  auto path = vmwp::netutil::ChannelSocketPath(socket);
  if (!path.ok()) {
    std::cerr << "decipher_stub: " << path.error().Text() << "\n";
    return 2;
  }

  httplib::Server server;
  vmwp::tools::ApplyServerTimeouts(server);
  // The handlers capture main's locals by reference. That holds because ServeUnixUntilSignal joins
  // the serving thread before it returns, while the locals still exist.
  server.Post("/handshake", [&](const httplib::Request& req, httplib::Response& res) {
    EchoRequestID(req, res);
    res.status = handshake_status;
    std::cerr << "handshake -> " << res.status << std::endl;
  });
  server.Post("/data", [&](const httplib::Request& req, httplib::Response& res) {
    EchoRequestID(req, res);
    auto text = vmwp::tools::DevDecode(req.body);
    // Valid Base64 can still hold something other than JSON: "dev1:aGk=" decodes to "hi". Putting
    // an error in `text` sends this case down the same branch as a failed decode.
    if (text.ok() && !nlohmann::json::accept(*text)) {
      text = vmwp::runtime::Error::New("decoded payload is not JSON");
    }
    if (!text.ok()) {
      // A payload that cannot be used gets 500 whatever --data-status says; that option applies
      // only to the branch below.
      res.status = 500;
      nlohmann::json err = {{"error", text.error().Text()}};
      res.set_content(err.dump(), "application/json");
    } else {
      // Only the status changes: with --data-status 503 the caller gets 503 together with the full
      // decoded JSON.
      res.status = data_status;
      res.set_content(*text, "application/json");
    }
    std::cerr << "data (" << req.body.size() << " bytes) -> " << res.status << std::endl;
  });
  return vmwp::tools::ServeUnixUntilSignal(server, *path, "decipher_stub");
}
