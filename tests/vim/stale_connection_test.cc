// Requests on kept-alive connections that the server drops just as they are
// reused: libcurl sends the request again on a new connection, however long
// the transport has been in use.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "support/test_tls.h"
#include "vim/transport.h"

namespace vmwp::vim {
namespace {

// An HTTPS server that answers the first request of each connection and
// then, once the next request on it has arrived, closes the connection
// without answering, as a server does that drops an idle connection at the
// moment the client reuses it. One connection at a time.
class DroppingServer {
 public:
  explicit DroppingServer(const testsupport::TestTls& tls) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    ok_ = ctx_ != nullptr && SSL_CTX_use_certificate_chain_file(ctx_, tls.cert_file.c_str()) == 1 &&
          SSL_CTX_use_PrivateKey_file(ctx_, tls.key_file.c_str(), SSL_FILETYPE_PEM) == 1;
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ok_ = ok_ && listener_ >= 0 &&
          bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          listen(listener_, 8) == 0 &&
          getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port_ = ntohs(addr.sin_port);
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }

  ~DroppingServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    SSL_CTX_free(ctx_);
  }

  bool ok() const { return ok_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/sdk"; }
  int connections() const { return connections_; }

 private:
  // Waits until `fd` is readable or the server stops.
  bool Readable(int fd) const {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  // Reads one request (headers and a Content-Length body); false when the
  // connection ended or the server stops first.
  bool ReadRequest(SSL* ssl, int fd) const {
    std::string in;
    char buf[4096];
    for (;;) {
      const auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto at = in.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::strtoul(&in[at + 16], nullptr, 10);
        if (in.size() >= end + 4 + length) return true;
      }
      if (SSL_pending(ssl) == 0 && !Readable(fd)) return false;
      const int n = SSL_read(ssl, buf, sizeof(buf));
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
    }
  }

  void Serve() {
    while (!stop_) {
      if (!Readable(listener_)) return;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1 && ReadRequest(ssl, fd)) {
        const std::string body = "<answer/>";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        ReadRequest(ssl, fd);  // the next one is not answered
      }
      SSL_free(ssl);
      close(fd);
      ERR_clear_error();
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

TEST(StaleConnectionTest, EveryRequestIsSentAgainOnANewConnection) {
  auto tls = testsupport::LoadTestTls();
  ASSERT_TRUE(tls.ok()) << tls.error().Text();
  DroppingServer server(*tls);
  ASSERT_TRUE(server.ok());
  Transport transport(server.url(), TlsSettings{false, tls->ca_file}, TransportOptions{});
  const auto ctx = runtime::Context::Background();
  // libcurl gives up after five resends; more calls than that on the one
  // pooled handle show that each call starts counting afresh.
  constexpr int kCalls = 8;
  for (int i = 0; i < kCalls; ++i) {
    auto reply = transport.Post(ctx, "urn:vim25/8.0", "<request/>");
    ASSERT_TRUE(reply.ok()) << "call " << i << ": " << reply.error().Text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "<answer/>");
  }
  // Every call after the first found its kept-alive connection dropped.
  EXPECT_EQ(server.connections(), kCalls);
}

}  // namespace
}  // namespace vmwp::vim
