// An in-process HTTPS server that stands in for a vSphere endpoint in unit
// tests: it answers POST /sdk through a handler the test gives and records
// every request. It uses the test CA's server certificate, so clients keep
// verification on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/error.h"

namespace vmwp::vim::testing {

struct SeenRequest {
  std::string soap_action;
  std::string cookie;
  std::string accept_encoding;
  std::string body;
  int client_port = 0;  // the client's end of the connection it came on
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::string set_cookie;  // sent as Set-Cookie when not empty
};

// The text of tests/vim/fixtures/<name>.
std::string Fixture(const std::string& name);

// Whether the request calls `method`.
bool Calls(const SeenRequest& r, const std::string& method);

// The SOAP envelope of `method`'s answer holding `inner`.
std::string Answer(const std::string& method, const std::string& inner = "");

class FixtureServer {
 public:
  using Handler = std::function<CannedReply(const SeenRequest&)>;

  static runtime::Result<std::unique_ptr<FixtureServer>> Start(Handler handler);
  ~FixtureServer();

  // "https://127.0.0.1:PORT/sdk"
  std::string url() const;
  const std::string& ca_file() const { return ca_file_; }
  std::vector<SeenRequest> requests() const;

 private:
  FixtureServer() = default;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string ca_file_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vmwp::vim::testing
