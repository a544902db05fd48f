#include "vmware/session_open.h"

#include "runtime/sprintf.h"
#include "vim/url.h"
#include "vmware/tls_config.h"

namespace vmwp::vmware {

namespace {

// Whether the URL's authority and path are what the address alone makes of
// them: a name or address, an optional numeric port, and the path "/sdk". An
// address with a blank, a path or a stray "@" would otherwise send the
// session somewhere else than the configuration names.
bool WellFormed(const vim::Endpoint& ep, const std::string& address) {
  if (ep.path != "/sdk" || ep.host != address) return false;
  std::string_view host = ep.host;
  std::string_view port;
  if (host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (host.empty()) return false;
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!port.empty()) {
    if (port.front() != ':' || port.size() == 1) return false;
    for (char c : port.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
  }
  for (unsigned char c : host) {
    if (c <= ' ' || c == 0x7f || c == '%' || c == '@' || c == '[' || c == ']') return false;
  }
  return !host.empty();
}

}  // namespace

runtime::Result<std::string> getAPIPath(const std::string& address, const std::string& user,
                                        const std::string& password) {
  const std::string host = vim::UrlHost(address);
  std::string url = "https://" + vim::EscapeUserInfo(user) + ":" + vim::EscapeUserInfo(password) +
                    "@" + host + "/sdk";
  auto endpoint = vim::ParseEndpoint(url);
  if (!endpoint.ok() || !WellFormed(*endpoint, host)) {
    return runtime::Errorf(
        "Unable to parse url of IP %v ,password and username not shown because of security "
        "reasons",
        address);
  }
  return url;
}

runtime::Result<std::shared_ptr<vim::Session>> getGOVClient(const runtime::Context& ctx,
                                                            const model::Host& host,
                                                            const std::string& connect_address) {
  auto url = getAPIPath(connect_address, host.Username, host.Password);
  if (!url.ok()) return url.error();
  auto session = vim::Session::Connect(ctx, *url, ConfiguredTls());
  if (!session.ok()) {
    return runtime::Errorf(
        "failed to create vmware client for host with IP : %s vcenterIP %v and the error is %w",
        host.Address, host.VCenterIP, session.error());
  }
  return std::move(session).value();
}

}  // namespace vmwp::vmware
