// The plugin request server: HTTP/1.1 on the core-to-plugin Unix-domain
// socket, one request per connection, answered by the handler registered for
// the request's path (route_table.h).
//
// Only the agent core may talk to it: the socket file has mode 0600 and a
// connection whose peer is neither root nor the plugin's own user is closed
// unanswered. Each request must arrive whole within the read limit and each
// answer leave within the write limit, so no peer can pin a task.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "logger/log.h"
#include "runtime/context.h"
#include "runtime/task.h"
#include "server/request_reader.h"
#include "server/route_table.h"

namespace vmwp::server {

struct ServerOptions {
  RequestLimits limits;
  // The whole request: line, fields and body.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(10)};
  // The whole answer.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(10)};
  // Connections served at once; more are closed at once.
  int max_connections = 32;
  uid_t peer_uid = ::geteuid();
};

class Server {
 public:
  // Listens on the socket of `channel` ("\\.\pipe\NAME" is /tmp/NAME). A
  // socket file left by an earlier run is replaced; any other file at the
  // path is refused and left alone. Serves until `ctx` ends or Stop.
  static runtime::Result<std::unique_ptr<Server>> Listen(const runtime::Context& ctx,
                                                         std::string_view channel,
                                                         std::shared_ptr<logger::Log> log,
                                                         ServerOptions options = {});

  // Stops and waits, like Stop.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers the handler of a path (see RouteTable::Handle).
  runtime::Error Handle(std::string_view path, protocol::HandleRoute handler) {
    return routes_.Handle(path, std::move(handler));
  }

  RouteTable& routes() { return routes_; }
  const std::string& socket_path() const { return path_; }

  // Stops accepting, removes the socket file and waits until every
  // connection in progress has been answered. Idempotent.
  void Stop();
  // Blocks until the server has stopped by itself (its context ended) or
  // through Stop, with every task finished.
  void Wait();

 private:
  Server(std::string path, int listen_fd, int wake_fd, std::shared_ptr<logger::Log> log,
         ServerOptions options);
  void Start(const runtime::Context& ctx);
  void AcceptLoop();
  void Accept(int fd);
  void Serve(int fd);
  protocol::Response Dispatch(protocol::Request& req);

  const std::string path_;
  const int listen_fd_;
  const int wake_fd_;
  const std::shared_ptr<logger::Log> log_;
  const ServerOptions options_;
  RouteTable routes_;
  runtime::CancelFunc cancel_;
  runtime::WaitGroup tasks_;
  std::atomic<int> active_{0};
};

}  // namespace vmwp::server
