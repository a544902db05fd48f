#include "server/server.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "agent/deadline_stream.h"
#include "netutil/channel.h"
#include "netutil/peer_cred.h"
#include "netutil/socket_file.h"
#include "protocol/header_keys.h"
#include "runtime/sprintf.h"
#include "server/response_writer.h"

namespace vmwp::server {
namespace {

using Clock = std::chrono::steady_clock;

// How often a server out of descriptors tries to accept again.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// How much of an unread request body is swallowed after an early answer, so
// that a client still writing its body gets to read the answer instead of a
// broken pipe.
constexpr size_t kMaxDrainBytes = 16 * 1024 * 1024;

// Reads errno when called, so it must run before any clean-up call that could overwrite the value.
runtime::Error Errno(const std::string& what) {
  return runtime::Error::New(what + ": " + std::strerror(errno));
}

runtime::Result<int> BindPrivate(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero: with the 108-byte sun_path of Linux, 107
  // characters fit and 108 are refused. The zero itself comes from the empty initialiser of addr.
  if (path.size() >= sizeof addr.sun_path) {
    return runtime::Error::New("socket path too long: " + path);
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  netutil::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return Errno("socket");
  if (auto err = netutil::RemoveStaleSocket(path)) return err;
  // The umask makes the file 0600 from the moment it exists; the chmod
  // covers a umask changed by another thread in the meantime.
  mode_t old = ::umask(netutil::kPrivateSocketUmask);
  int rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int bind_errno = errno;
  ::umask(old);
  if (rc != 0) {
    errno = bind_errno;
    return Errno("bind " + path);
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 64) != 0) {
    runtime::Error err = Errno("listen " + path);
    ::unlink(path.c_str());
    return err;
  }
  return fd.release();
}

// Reads and drops what the client still sends, within the deadline.
void Drain(agent::DeadlineStream& stream) {
  char buf[16 * 1024];
  for (size_t total = 0; total < kMaxDrainBytes;) {
    auto got = stream.Read(buf, sizeof buf);
    if (!got.ok() || *got == 0) return;
    total += *got;
  }
}

}  // namespace

runtime::Result<std::unique_ptr<Server>> Server::Listen(const runtime::Context& ctx,
                                                        std::string_view channel,
                                                        std::shared_ptr<logger::Log> log,
                                                        ServerOptions options) {
  auto path = netutil::ChannelSocketPath(channel);
  if (!path.ok()) return runtime::Wrap(path.error(), "plugin request channel");
  auto lfd = BindPrivate(*path);
  if (!lfd.ok()) return lfd.error();
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    runtime::Error err = Errno("eventfd");
    ::close(*lfd);
    ::unlink(path->c_str());
    return err;
  }
  // From here the server owns both descriptors: the accept loop closes the listener and the
  // destructor closes the eventfd.
  std::unique_ptr<Server> srv(new Server(*path, *lfd, wake, std::move(log), options));
  srv->Start(ctx);
  return srv;
}

Server::Server(std::string path, int listen_fd, int wake_fd, std::shared_ptr<logger::Log> log,
               ServerOptions options)
    : path_(std::move(path)),
      listen_fd_(listen_fd),
      wake_fd_(wake_fd),
      log_(std::move(log)),
      options_(options),
      foreign_lines_(options.refusal_log_interval),
      full_lines_(options.refusal_log_interval),
      room_lines_(options.refusal_log_interval),
      undelivered_lines_(options.refusal_log_interval) {}

void Server::Start(const runtime::Context& ctx) {
  auto [serving, cancel] = runtime::WithCancel(ctx);
  cancel_ = cancel;
  // Turns the end of the context into a wake-up of the accept loop's poll.
  tasks_.Add(2);
  runtime::Go([this, serving = serving] {
    serving.Wait();
    uint64_t one = 1;
    // The counter is never read back, so the eventfd stays readable and both polls in AcceptLoop
    // see the stop, whichever is running.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    tasks_.Done();
  });
  runtime::Go([this] {
    AcceptLoop();
    tasks_.Done();
  });
}

// The eventfd may be closed only after Stop, since the waking task writes to it and the accept
// loop polls it.
Server::~Server() {
  Stop();
  ::close(wake_fd_);
}

// Must not be called from a handler: its connection's task is itself counted in tasks_, and the
// wait would never end.
void Server::Stop() {
  cancel_();
  Wait();
}

void Server::Wait() {
  tasks_.Wait();
}

void Server::AcceptLoop() {
  bool starved = false;  // the last accept failed for want of descriptors or memory
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) break;
    for (;;) {
      // The listener is non-blocking, so this inner loop empties the backlog and then leaves with
      // EAGAIN to poll again.
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (starved) log_->Info(logger::kNoTxid, "request server: accepting connections again");
        starved = false;
        Accept(fd);
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays in the backlog, so poll would report it again
        // at once: pause (waking for the end) rather than spin.
        if (!starved) {
          log_->Warn(logger::kNoTxid,
                     "request server: cannot accept a connection: %s; trying again every %v",
                     std::strerror(errno), kAcceptRetry);
        }
        // Stays set across retries, so one shortage gives one warning and one recovery message.
        starved = true;
        pollfd wake{wake_fd_, POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(kAcceptRetry.count()));
      }
      break;
    }
  }
  ::close(listen_fd_);
  netutil::RemoveStaleSocket(path_);
}

void Server::Refused(LineLimit& limit, const std::string& line) {
  uint64_t skipped = 0;
  if (!limit.Allow(LineLimit::Clock::now(), &skipped)) return;
  if (skipped == 0) {
    log_->Warn(logger::kNoTxid, "%s", line);
  } else {
    log_->Warn(logger::kNoTxid, "%s (and %d more like it since the last such line)", line, skipped);
  }
}

void Server::Accept(int fd) {
  if (auto err = netutil::CheckPeerUser(fd, options_.peer_uid)) {
    Refused(foreign_lines_, "request server: connection refused: " + err.Text());
    ::close(fd);
    return;
  }
  // A connection shut down to make room holds no place, though its task may
  // not have ended yet; the tasks themselves stay within four times the
  // limit.
  const int active = active_.fetch_add(1);
  const int held = active - closing_.load();
  if (active >= 4 * options_.max_connections || (held >= options_.max_connections && !MakeRoom())) {
    active_.fetch_sub(1);
    Refused(full_lines_, runtime::Sprintf("request server: %d connections in progress, "
                                          "connection closed",
                                          options_.max_connections));
    ::close(fd);
    return;
  }
  ReadingList::iterator reading;
  {
    std::lock_guard lock(reading_mu_);
    reading = reading_.insert(reading_.end(), Reading{fd, Clock::now()});
  }
  tasks_.Add();
  runtime::Go([this, fd, reading] {
    Serve(fd, reading);
    active_.fetch_sub(1);
    tasks_.Done();
  });
}

bool Server::MakeRoom() {
  std::chrono::milliseconds waited{0};
  {
    std::lock_guard lock(reading_mu_);
    // Oldest first: entries are appended as connections arrive.
    auto it =
        std::find_if(reading_.begin(), reading_.end(), [](const Reading& r) { return !r.closed; });
    if (it == reading_.end()) return false;
    it->closed = true;
    closing_.fetch_add(1);
    ::shutdown(it->fd, SHUT_RDWR);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - it->since);
  }
  Refused(room_lines_,
          runtime::Sprintf("request server: all %d places taken; closed the connection that had "
                           "waited longest for its request (%v) to serve a new one",
                           options_.max_connections, waited));
  return true;
}

bool Server::DoneReading(ReadingList::iterator reading) {
  std::lock_guard lock(reading_mu_);
  const bool closed = reading->closed;
  if (closed) closing_.fetch_sub(1);
  reading_.erase(reading);
  return closed;
}

void Server::Serve(int fd, ReadingList::iterator reading) {
  const Clock::time_point start = Clock::now();
  agent::DeadlineStream stream(netutil::UniqueFd(fd),
                               start + std::min(options_.head_timeout, options_.read_timeout));
  protocol::http::BufferedReader reader(stream);
  ReadFailure failure;
  protocol::Response resp;
  bool unread_body = false;
  std::string txid;

  // The connection stays in the reading list, where MakeRoom may close it,
  // until its request is in or, for a request refused, until its answer is
  // out and what the client still sends is drained. Every path leaves the
  // list before the stream closes the descriptor. True when it was closed
  // to make room.
  bool listed = true;
  auto leave = [&] {
    const bool closed = listed && DoneReading(reading);
    listed = false;
    return closed;
  };
  auto head = ReadRequestHead(reader, options_.limits, &failure);
  if (!head.ok()) {
    if (failure.status == 0) {  // connected and left
      leave();
      return;
    }
    unread_body = true;
    resp.SetError(failure.status, failure.error);
  } else {
    stream.SetDeadline(start + options_.read_timeout);
    if (head->expects_continue) stream.Write("HTTP/1.1 100 Continue\r\n\r\n");
    auto body = ReadRequestBody(reader, *head, options_.limits, &failure);
    if (!body.ok()) {
      unread_body = true;
      resp.SetError(failure.status, failure.error);
    } else if (leave()) {
      return;  // nobody left to answer
    } else if (auto req = ToRequest(*head, std::move(body).value()); !req.ok()) {
      resp.SetError(400, req.error());
    } else {
      txid = req->transaction_id;
      resp = Dispatch(req.value());
      log_->Debug(txid, "request server: %s %s answered %d", head->method, req->path, resp.status);
    }
  }
  if (!txid.empty() && !resp.headers.Has(protocol::kRequestID)) {
    resp.headers.SetKeyValue(protocol::kRequestID, txid);
  }
  stream.SetDeadline(Clock::now() + options_.write_timeout);
  if (auto err = stream.Write(WireResponse(resp))) {
    if (!txid.empty()) {
      log_->Warn(txid, "request server: answer not delivered: %v", err);
    } else if (!leave()) {
      // A refusal its client did not wait for: as many as it opens.
      Refused(undelivered_lines_, "request server: answer not delivered: " + err.Text());
    }
    leave();
    return;
  }
  if (unread_body) {
    ::shutdown(stream.fd(), SHUT_WR);
    Drain(stream);
  }
  leave();
}

protocol::Response Server::Dispatch(protocol::Request& req) {
  protocol::Response resp;
  auto route = routes_.Find(req.path);
  if (!route) {
    resp.SetError(404, runtime::Error::New("no handler for path " + req.path));
    return resp;
  }
  // Set for the length of the handler call only; since both catch clauses fall through, the
  // pointer is reset whether the handler returns or throws.
  req.route = &*route;
  protocol::ResponseResult result;
  // Handlers come from other modules; a fault in one answers 500 instead of
  // ending the plugin.
  try {
    result = route->handle(req);
  } catch (const std::exception& e) {
    result = {protocol::Response{},
              runtime::Error::New(std::string("handler failed: ") + e.what())};
  } catch (...) {
    result = {protocol::Response{}, runtime::Error::New("handler failed")};
  }
  req.route = nullptr;
  resp = std::move(result.response);
  // An error keeps a status the handler set at 400 or above, so 404 stays 404, while 0 or 200
  // becomes 500. Without an error, an unset status becomes 200 below.
  if (result.error) resp.SetError(resp.status >= 400 ? resp.status : 500, result.error);
  if (resp.status == 0) resp.status = 200;
  return resp;
}

}  // namespace vmwp::server
