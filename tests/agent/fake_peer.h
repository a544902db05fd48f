// A scripted peer on a Unix-domain socket for tests of code that dials one:
// each accepted connection runs the test's behaviour on its own thread, so
// a peer can answer, stall, close half-way or serve many senders at once.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

namespace vmwp::agent::testing {

// What a test peer read: the head (request line and fields, without the
// blank line) and the body framed by Content-Length.
struct RawRequest {
  std::string head;
  std::string body;
  bool complete = false;

  // The value of the first field named `name` (exact spelling), or "".
  std::string Field(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    size_t at = head.find(key);
    if (at == std::string::npos) return "";
    size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// Reads one request; `complete` is false when the sender stopped early.
inline RawRequest ReadRequest(int fd) {
  RawRequest r;
  std::string data;
  char buf[4096];
  size_t head_end = std::string::npos;
  size_t want = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        r.head = data.substr(0, head_end);
        std::string len = r.Field("Content-Length");
        want = head_end + 4 + (len.empty() ? 0 : std::stoul(len));
      }
    }
    if (head_end != std::string::npos && data.size() >= want) {
      r.body = data.substr(head_end + 4, want - head_end - 4);
      r.complete = true;
      return r;
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) return r;
    data.append(buf, static_cast<size_t>(got));
  }
}

inline void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (put <= 0) return;
    data.remove_prefix(static_cast<size_t>(put));
  }
}

// "HTTP/1.1 <status> X" with the given extra fields, framed by length.
inline std::string Answer(int status, const std::string& body, const std::string& fields = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + fields +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class FakePeer {
 public:
  // `stop` turns true when the peer is being destroyed; a stalling
  // behaviour must watch it.
  using Behaviour = std::function<void(int fd, const std::atomic<bool>& stop)>;

  FakePeer(const std::string& path, Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ok_ = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(listen_fd_, 64) == 0;
    accepting_ = std::thread([this] { AcceptLoop(); });
  }

  ~FakePeer() {
    stop_ = true;
    accepting_.join();
    std::vector<std::thread> conns;
    {
      std::lock_guard lock(mu_);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
    ::close(listen_fd_);
  }

  bool ok() const { return ok_; }
  // Connections accepted so far, and of them closed by the peer.
  int connections() const { return accepted_.load(); }
  int closed() const { return closed_.load(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      std::lock_guard lock(mu_);
      conns_.emplace_back([this, fd] {
        behaviour_(fd, stop_);
        ::close(fd);
        ++closed_;
      });
    }
  }

  Behaviour behaviour_;
  int listen_fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::mutex mu_;
  std::vector<std::thread> conns_;
  std::thread accepting_;
};

// Blocks until `stop` turns true, like a peer that never answers.
inline void StallUntil(const std::atomic<bool>& stop) {
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Serves one connection as a server that keeps it: reads requests one after
// the other and hands each to `serve` (its index on this connection from
// 0), until the sender closes, `stop` turns true or `serve` returns false.
inline void ServeEach(int fd, const std::atomic<bool>& stop,
                      const std::function<bool(int fd, const RawRequest&, int index)>& serve) {
  for (int index = 0;; ++index) {
    for (;;) {
      if (stop) return;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) break;
    }
    RawRequest r = ReadRequest(fd);
    if (!r.complete || !serve(fd, r, index)) return;
  }
}

}  // namespace vmwp::agent::testing
