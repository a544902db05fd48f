/*
 * Sends one request in a straight line: parse the headers, resolve the channel, dial, send, read,
 * print. The headers come first, so a malformed one ends the run before any connection is made.
 * Each failing step goes through `fail`, which writes to standard error and leaves standard output
 * to the answer.
 */
#include "agent_core_stub/send_command.h"

#include <iostream>

#include "netutil/channel.h"
#include "netutil/unix_dial.h"
#include "protocol/http/client_http.h"
#include "protocol/http/fd_stream.h"
#include "protocol/http/response_deserialize.h"

namespace vmwp::tools {

int RunSend(const SendOptions& options) {
  auto fail = [](const std::string& text) {
    std::cerr << "send: " << text << "\n";
    return 2;
  };
  protocol::Request req;
  req.path = options.path;
  req.body = options.body;
  for (const auto& h : options.headers) {
    // The first '=' splits, so "A=b=c" is header A with value "b=c"; an empty value is accepted,
    // an empty name is not.
    size_t eq = h.find('=');
    if (eq == std::string::npos || eq == 0) return fail("header \"" + h + "\" is not Name=Value");
    req.headers.AddKeyValue(h.substr(0, eq), h.substr(eq + 1));
  }
  auto path = netutil::ChannelSocketPath(options.socket);
  if (!path.ok()) return fail(path.error().Text());
  std::chrono::seconds timeout(options.timeout_seconds);
  // The same limit is given to the dial, to reads and to writes separately, so a whole run can
  // last longer than it.
  auto conn = netutil::DialUnix(*path, timeout);
  if (!conn.ok()) return fail(conn.error().Text());
  protocol::http::FdStream stream(conn->release(), {.read = timeout, .write = timeout});
  protocol::http::clientHTTP client(stream, stream);
  if (auto err = client.SendRequest(req)) return fail(err.Text());
  auto got = protocol::http::responseDeserializeRaw(client.reader());
  if (got.error) return fail(got.error.Text());
  std::cout << "status " << got.response.status << "\n";
  for (const auto& [name, values] : got.response.headers.entries()) {
    for (const auto& v : values) std::cout << name << ": " << v << "\n";
  }
  std::cout << "\n" << got.response.body.value_or("") << std::flush;
  return got.response.status >= 200 && got.response.status < 300 ? 0 : 1;
}

}  // namespace vmwp::tools
