/*
 * Runs an HTTPS server that answers a probe path itself and passes other GET and POST requests to
 * a backend, or gives deliberately broken answers instead. Start binds the port and runs the
 * listener on its own thread; the handlers run on the server's pool threads and work on the shared
 * Impl. Its mutex guards the stall and stop flags and the recorded requests, and one condition
 * variable wakes held handlers when a flag changes. The destructor must raise the stop flag before
 * it stops the server and joins the thread.
 */
#include "vsphere_front/front.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace vmwp::tools {
namespace {

constexpr const char* kProbePath = "/sdk/vimService.wsdl";
constexpr const char* kProbeBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<definitions targetNamespace=\"urn:vim25Service\"/>\n";

// True when something accepts TCP connections at "IP:PORT".
bool Reachable(const std::string& host_port) {
  // Splits at the last colon. The part after it must be a number, since std::stoi throws
  // otherwise.
  const auto colon = host_port.rfind(':');
  if (colon == std::string::npos) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(host_port.substr(colon + 1))));
  // inet_pton takes dotted IPv4 only, so a host name counts as not reachable.
  if (::inet_pton(AF_INET, host_port.substr(0, colon).c_str(), &addr.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The operation of a SOAP request: the local name of the first element
// inside the Body element; empty when there is none.
std::string SoapMethod(const std::string& body) {
  // Example: in "<soapenv:Body><urn:Login xmlns=...>" the scan stops at "soapenv:Body", drops the
  // prefix, moves past the closing bracket of that tag and returns "Login".
  std::size_t at = 0;
  while ((at = body.find('<', at)) != std::string::npos) {
    const std::size_t end = body.find_first_of(" />", at + 1);
    if (end == std::string::npos) return "";
    std::string name = body.substr(at + 1, end - at - 1);
    at = end;
    // In a closing tag the search for the end stops at once on the slash, so its name is empty.
    // The question mark skips the XML declaration.
    if (name.empty() || name[0] == '/' || name[0] == '?') continue;
    if (auto colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
    if (name != "Body") continue;
    // Looks for the end of the Body tag first, since it may carry attributes. With an empty Body
    // the next tag is the closing one, which gives an empty operation.
    const std::size_t open = body.find('<', body.find('>', at));
    if (open == std::string::npos) return "";
    std::string op = body.substr(open + 1, body.find_first_of(" />", open + 1) - open - 1);
    if (auto colon = op.find(':'); colon != std::string::npos) op.erase(0, colon + 1);
    return op;
  }
  return "";
}

// Together with kEnvelopeEnd this forms a complete answer around whatever is written between the
// two.
constexpr const char* kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soapenv:Body><RetrieveServiceContentResponse xmlns=\"urn:vim25\"><returnval>";
constexpr const char* kEnvelopeEnd =
    "</returnval></RetrieveServiceContentResponse></soapenv:Body></soapenv:Envelope>";
// 50 MiB, or 52,428,800 bytes of filler, not counting the envelope.
constexpr std::size_t kHugeAnswer = std::size_t{50} << 20;

}  // namespace

struct VsphereFront::Impl {
  explicit Impl(VsphereFrontOptions o)
      : options(std::move(o)), server(options.cert_file.c_str(), options.key_file.c_str()) {}

  // Must stay declared before server, whose constructor reads the certificate and key paths from
  // it.
  const VsphereFrontOptions options;
  httplib::SSLServer server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> probe_up{true};
  std::atomic<int> probes{0};
  // Requests held by a stall plus trickled answers still being sent.
  std::atomic<int> pending{0};
  mutable std::mutex mu;
  std::condition_variable changed;
  bool stalled = false;                                       // under mu
  bool stopping = false;                                      // under mu
  // Guarded by mu as well: handlers append while Requests reads.
  std::vector<std::pair<std::string, std::string>> requests;  // operation, body

  // Holds the calling request while the front is stalled; false once the
  // front stops.
  bool WaitWhileStalled() {
    std::unique_lock<std::mutex> lock(mu);
    if (!stalled) return !stopping;
    ++pending;
    // The wait releases mu, so other handlers, SetStalled and Stop can go on meanwhile.
    changed.wait(lock, [&] { return !stalled || stopping; });
    --pending;
    return !stopping;
  }

  // Waits `d` unless the front stops first; false when it stopped.
  bool Pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mu);
    // wait_for returns the predicate's value, hence the negation. A wake-up from SetStalled does
    // not cut the pause short, because the predicate looks at stopping alone.
    return !changed.wait_for(lock, d, [&] { return stopping; });
  }

  void Stop() {
    {
      // Setting the flag under mu keeps a handler from missing the notification between its check
      // and its sleep.
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
    }
    changed.notify_all();
  }

  void Probe(httplib::Response& res) {
    if (!WaitWhileStalled()) return;
    // Counted after the stall, so a held probe does not show in ProbeCount until it is released.
    ++probes;
    // With the switch off no connection to the backend is tried; without a backend the switch
    // alone decides.
    const bool up = probe_up.load() && (options.backend.empty() || Reachable(options.backend));
    res.status = up ? 200 : 503;
    if (up) res.set_content(kProbeBody, "text/xml");
  }

  // The answers of a broken or hostile server.
  void Hostile(httplib::Response& res) {
    switch (options.answer) {
      case FrontAnswer::kMalformed:
        res.set_content("<?xml version=\"1.0\"?><soapenv:Envelope <<not xml& at all\x01",
                        "text/xml");
        return;
      case FrontAnswer::kHuge:
        // The provider runs after the handler has returned, so it captures only this and no
        // locals. Returning false breaks the transfer off.
        res.set_chunked_content_provider("text/xml", [this](std::size_t, httplib::DataSink& sink) {
          const std::string filler(1 << 20, 'a');
          bool ok = sink.write(kEnvelopeStart, std::strlen(kEnvelopeStart));
          for (std::size_t sent = 0; ok && sent < kHugeAnswer; sent += filler.size()) {
            // Checking between pieces of 1 MiB lets the front stop in the middle of the answer.
            ok = sink.write(filler.data(), filler.size()) && !Stopping();
          }
          if (ok) ok = sink.write(kEnvelopeEnd, std::strlen(kEnvelopeEnd));
          if (ok) sink.done();
          return ok;
        });
        return;
      case FrontAnswer::kTrickle:
        res.set_chunked_content_provider("text/xml", [this](std::size_t, httplib::DataSink& sink) {
          ++pending;
          const std::string text = std::string(kEnvelopeStart) + kEnvelopeEnd;
          bool ok = true;
          for (std::size_t i = 0; ok && i < text.size(); ++i) {
            // One byte per second makes the whole envelope take over four minutes; Pause ends
            // early when the front stops.
            ok = sink.write(&text[i], 1) && Pause(std::chrono::seconds(1));
          }
          --pending;
          if (ok) sink.done();
          return ok;
        });
        return;
      // Forward does not call Hostile for this value; the case only completes the switch.
      case FrontAnswer::kForward:
        return;
    }
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mu);
    return stopping;
  }

  void Forward(const httplib::Request& req, httplib::Response& res) {
    if (!WaitWhileStalled()) return;
    // Broken answers come before the backend and the recording, so such requests are neither
    // forwarded nor recorded.
    if (options.answer != FrontAnswer::kForward) {
      Hostile(res);
      return;
    }
    if (options.backend.empty()) {
      res.status = 404;
      return;
    }
    const auto colon = options.backend.rfind(':');
    httplib::SSLClient client(options.backend.substr(0, colon),
                              std::stoi(options.backend.substr(colon + 1)));
    client.set_ca_cert_path(options.ca_file.c_str());
    // The backend's certificate must verify against ca_file; a failure ends as a 502 below.
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(60));
    client.set_write_timeout(std::chrono::seconds(30));
    httplib::Headers headers;
    // Of the client's headers only these three are copied; the content type is passed separately
    // to Post.
    for (const char* name : {"Cookie", "SOAPAction", "vmware_soap_session"}) {
      if (req.has_header(name)) headers.emplace(name, req.get_header_value(name));
    }
    const std::string type = req.get_header_value("Content-Type");
    // Recorded before forwarding, so a request whose backend call fails is still listed. The lock
    // ends with this block and is not held during the call.
    if (options.record_requests && req.method == "POST") {
      std::lock_guard<std::mutex> lock(mu);
      requests.emplace_back(SoapMethod(req.body), req.body);
    }
    auto answer = req.method == "GET"
                      ? client.Get(req.path, headers)
                      : client.Post(req.path, headers, req.body, type.empty() ? "text/xml" : type);
    // No answer at all, such as a failed connection or a time-out, gives 502. An HTTP error from
    // the backend keeps its own status.
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    for (const auto& [name, value] : answer->headers) {
      // The headers are a multimap, so several cookies survive. Length and transfer headers are
      // left out because set_content makes its own.
      if (name == "Set-Cookie") res.headers.emplace(name, value);
    }
    const std::string answer_type = answer->get_header_value("Content-Type");
    res.set_content(answer->body, answer_type.empty() ? "text/xml" : answer_type);
  }
};

runtime::Result<std::unique_ptr<VsphereFront>> VsphereFront::Start(VsphereFrontOptions options) {
  std::unique_ptr<VsphereFront> front(new VsphereFront());
  front->impl_ = std::make_unique<Impl>(std::move(options));
  // The handlers keep this raw pointer. It stays valid because the destructor joins the listener
  // before Impl is destroyed.
  Impl* impl = front->impl_.get();
  if (!impl->server.is_valid()) return runtime::Error::New("vSphere front: bad TLS set-up");
  // An idle kept-alive connection occupies a pool thread, so the short limit frees it for other
  // clients.
  impl->server.set_keep_alive_timeout(1);
  // Handlers are tried in the order of registration, so the probe must come before the catch-all
  // pattern.
  impl->server.Get(kProbePath,
                   [impl](const httplib::Request&, httplib::Response& res) { impl->Probe(res); });
  auto forward = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Forward(req, res);
  };
  impl->server.Get(".*", forward);
  impl->server.Post(".*", forward);
  const auto& o = impl->options;
  if (o.listen_port == 0) {
    impl->port = impl->server.bind_to_any_port(o.listen_ip);
  } else if (impl->server.bind_to_port(o.listen_ip, o.listen_port)) {
    impl->port = o.listen_port;
  }
  // Covers both ways to bind: bind_to_any_port returns a negative number on failure, and a failed
  // bind_to_port leaves the initial 0.
  if (impl->port <= 0) {
    return runtime::Error::New("vSphere front: cannot listen on " + o.listen_ip + ":" +
                               std::to_string(o.listen_port) +
                               (o.listen_port != 0 && o.listen_port < 1024
                                    ? " (ports below 1024 need root or CAP_NET_BIND_SERVICE)"
                                    : ""));
  }
  // Must be set before listening starts, which is when the server creates its queue. Zero keeps
  // the library's default pool.
  if (o.threads > 0) {
    impl->server.new_task_queue = [n = o.threads] { return new httplib::ThreadPool(n); };
  }
  // Start returns only once the server runs: stop() has no effect before that, and an early
  // destructor would then wait for the thread forever.
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return front;
}

// Stop comes first because the join waits for running handlers, and one held by a stall would not
// return. After a failed Start there is no thread to join.
VsphereFront::~VsphereFront() {
  if (!impl_) return;
  impl_->Stop();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string VsphereFront::address() const {
  if (impl_->port == 443) return impl_->options.listen_ip;
  return impl_->options.listen_ip + ":" + std::to_string(impl_->port);
}

void VsphereFront::SetProbeUp(bool up) {
  impl_->probe_up = up;
}

// Holds requests that arrive from now on; those already past the check go on. Clearing it releases
// all held requests at once.
void VsphereFront::SetStalled(bool stalled) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stalled = stalled;
  }
  impl_->changed.notify_all();
}

int VsphereFront::Pending() const {
  return impl_->pending.load();
}

int VsphereFront::ProbeCount() const {
  return impl_->probes.load();
}

// An empty method selects every recorded POST. Returns copies, so the caller needs no lock while
// requests keep coming in.
std::vector<std::string> VsphereFront::Requests(const std::string& method) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& [op, body] : impl_->requests) {
    if (method.empty() || op == method) out.push_back(body);
  }
  return out;
}

}  // namespace vmwp::tools
