// The plugin request server: HTTP/1.1 on the core-to-plugin Unix-domain
// socket, one request per connection, answered by the handler registered for
// the request's path (route_table.h).
//
// Only the agent core may talk to it: the socket file has mode 0600 and a
// connection whose peer is neither root nor the plugin's own user is closed
// unanswered. Each request head must arrive within the head limit, the whole
// request within the read limit, and each answer leave within the write
// limit, so no peer can pin a task. A slow client cannot hold every place
// either: when all are taken, a new connection takes the place of the one
// that has waited longest for its request to arrive. Lines about refused
// connections are written at most once per interval, with a count of the
// ones left out.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "logger/log.h"
#include "runtime/context.h"
#include "runtime/task.h"
#include "server/line_limit.h"
#include "server/request_reader.h"
#include "server/route_table.h"

namespace vmwp::server {

struct ServerOptions {
  RequestLimits limits;
  // Request line and fields: the agent core writes them at once, so only a
  // peer that trickles them takes more than a moment.
  std::chrono::milliseconds head_timeout{std::chrono::seconds(2)};
  // The whole request: line, fields and body.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(10)};
  // The whole answer.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(10)};
  // Connections served at once. When all are taken, the one still reading
  // its request for the longest is closed to make room for the new one; when
  // none is still reading (all are being answered), the new one is closed.
  int max_connections = 32;
  uid_t peer_uid = ::geteuid();
  // At most one line per interval about each kind of refused connection.
  std::chrono::milliseconds refusal_log_interval{std::chrono::seconds(10)};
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
  // A connection whose request has not arrived whole yet: the one that has
  // waited longest may be closed to make room.
  struct Reading {
    int fd;
    std::chrono::steady_clock::time_point since;
    bool closed = false;  // shut down by MakeRoom
  };
  using ReadingList = std::list<Reading>;

  void Serve(int fd, ReadingList::iterator reading);
  // Shuts down the longest-reading connection not shut down yet; false when
  // every connection is past its reading.
  bool MakeRoom();
  // Leaves the reading list; true when the connection was shut down to make
  // room, so there is nobody left to answer. Called once per connection.
  bool DoneReading(ReadingList::iterator reading);
  protocol::Response Dispatch(protocol::Request& req);
  // A warning about a refused connection, unless one of its kind was
  // written within the interval.
  void Refused(LineLimit& limit, const std::string& line);

  const std::string path_;
  const int listen_fd_;
  const int wake_fd_;
  const std::shared_ptr<logger::Log> log_;
  const ServerOptions options_;
  RouteTable routes_;
  runtime::CancelFunc cancel_;
  runtime::WaitGroup tasks_;
  std::atomic<int> active_{0};   // connection tasks running
  std::atomic<int> closing_{0};  // of them, shut down by MakeRoom and not yet ended
  std::mutex reading_mu_;        // guards reading_; held while shutting one down
  // Entries are owned by the list and removed by their connection's task
  // before it closes the descriptor, so a shutdown never hits a reused one.
  ReadingList reading_;
  LineLimit foreign_lines_;      // peers of another user
  LineLimit full_lines_;         // no place left
  LineLimit room_lines_;         // a place made for a new connection
  LineLimit undelivered_lines_;  // refusals whose client did not wait for them
};

}  // namespace vmwp::server
