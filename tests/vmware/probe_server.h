// An in-process HTTPS server for the unauthenticated probes: it answers GET
// requests by path with canned replies and counts them. It uses the test
// CA's certificate, so probes keep verification on.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/error.h"
#include "vim/transport.h"

namespace vmwp::vmware::testing {

struct ProbeReply {
  int status = 200;
  std::string body;
  // Announce this many bytes more than the body has, then drop the
  // connection: an answer whose body cannot be read.
  bool truncate = false;
};

class ProbeServer {
 public:
  static runtime::Result<std::unique_ptr<ProbeServer>> Start();
  ~ProbeServer();

  // Replies to GET `path`; unknown paths answer 404.
  void Set(const std::string& path, ProbeReply reply);
  // GET requests seen for `path`.
  int Hits(const std::string& path) const;
  // "127.0.0.1:PORT": what a host's configured address would be.
  std::string address() const;

 private:
  ProbeServer() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

// Makes the process trust the test CA for vSphere endpoints and returns that
// trust, for the calls that take it from their caller.
vim::TlsSettings TrustTestCa();

}  // namespace vmwp::vmware::testing
