/*
 * Turns a configured host name into IPv4 addresses without letting a slow resolver hold the
 * caller. MatchAddress sends only names to ResolveIPv4, which runs Lookup in a separate task and
 * waits on the shared Pending record; on failure or time-out the match falls back to the text
 * alone.
 */
#include "util/resolve_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/sprintf.h"
#include "runtime/task.h"

namespace vmwp::util {
namespace {

runtime::Result<std::vector<std::string>> Lookup(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo may list each address once per type; the search below drops
  // repeats that remain.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list); rc != 0) {
    return runtime::Errorf("lookup %s: %s", name, gai_strerror(rc));
  }
  std::vector<std::string> out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeaddrinfo(list);
  if (out.empty()) return runtime::Errorf("lookup %s: no IPv4 address", name);
  return out;
}

// What the lookup task hands back; shared, as the caller may be gone first.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<runtime::Result<std::vector<std::string>>> result;
};

}  // namespace

runtime::Result<std::vector<std::string>> ResolveIPv4(const std::string& name,
                                                      std::chrono::milliseconds limit) {
  auto pending = std::make_shared<Pending>();
  // Both captures are copies, since the task may still run after the caller has returned.
  runtime::Go([pending, name] {
    // The lookup runs before the lock is taken; holding the mutex through it would keep wait_for
    // from returning at its limit.
    runtime::Result<std::vector<std::string>> got = Lookup(name);
    std::lock_guard lock(pending->mu);
    pending->result = std::move(got);
    pending->cv.notify_all();
  });
  std::unique_lock lock(pending->mu);
  // The predicate covers an answer stored before the wait begins as well as spurious wake-ups.
  if (!pending->cv.wait_for(lock, limit, [&] { return pending->result.has_value(); })) {
    return runtime::Errorf("lookup %s: no answer within %v", name,
                           std::chrono::duration_cast<std::chrono::nanoseconds>(limit));
  }
  return *pending->result;
}

AddressMatch MatchAddress(const std::string& configured, std::chrono::milliseconds limit,
                          runtime::Error* err) {
  const std::string host = HostPart(configured);
  if (host.empty() || IsIPLiteral(host)) return AddressMatch(configured);
  runtime::Result<std::vector<std::string>> ips = ResolveIPv4(host, limit);
  if (!ips.ok()) {
    if (err != nullptr) *err = ips.error();
    return AddressMatch(configured);
  }
  return AddressMatch(configured, std::move(ips).value());
}

}  // namespace vmwp::util
