/*
 * Tries the logins a host list asks for and turns each outcome into one finding. CheckHosts reads
 * and parses the list, then hands each record to CheckOne on a bounded set of parallel workers.
 * CheckOne stops at the first step that fails: login, then for a host behind a vCenter the search
 * by Manages through the systems that login returned, then the API version. Workers share the
 * result vector and the sink, both used under one mutex.
 */
#include "check/hosts_check.h"

#include <mutex>

#include "json/file.h"
#include "json/record.h"
#include "model/host.h"
#include "runtime/sprintf.h"
#include "runtime/task.h"
#include "util/host_match.h"

namespace vmwp::check {

namespace {

// Whether one of the endpoint's host systems (name to management addresses
// joined by "/", as ValidateCredential gives them) is the configured host.
bool Manages(const std::map<std::string, std::string>& systems, const std::string& address) {
  const util::AddressMatch match(address);
  for (const auto& [name, addresses] : systems) {
    std::vector<std::string> candidates{name};
    // Splits at each slash and skips empty parts: "a/b" gives "a" and "b", while an empty string
    // adds nothing, leaving the name as the only candidate.
    for (size_t from = 0; from <= addresses.size();) {
      size_t slash = addresses.find('/', from);
      if (slash == std::string::npos) slash = addresses.size();
      if (slash > from) candidates.push_back(addresses.substr(from, slash - from));
      from = slash + 1;
    }
    if (match.Holds(candidates)) return true;
  }
  return false;
}

Finding CheckOne(const model::Host& host, const vmware::Metrics& vm) {
  const bool managed = !host.VCenterIP.empty();
  // A vCenter's user is not the host's: log in where the plugin would.
  model::Host endpoint = host;
  if (managed) endpoint.Address = host.VCenterIP;
  const std::string where = managed ? " at vCenter " + host.VCenterIP : "";

  vmware::Credential credential;
  credential.Address = endpoint.Address;
  credential.Username = endpoint.Username;
  credential.Password = endpoint.Password;
  // A real login (and logout) with these credentials; the version query
  // alone needs none.
  auto login = vm.ValidateCredential(credential);
  if (!login.ok()) {
    return {Finding::kProblem, runtime::Sprintf("host %s: login%s as %q failed: %v", host.Address,
                                                where, host.Username, login.error())};
  }
  // A vCenter can accept the login and still not know this host, so success alone proves nothing
  // here. A host reached directly skips this test.
  if (managed && !Manages(*login, host.Address)) {
    return {Finding::kProblem,
            runtime::Sprintf("host %s: logged in%s as %q, but no host system of it is the host %s",
                             host.Address, where, host.Username, host.Address)};
  }
  auto version = vm.APIVersion(endpoint);
  if (!version.ok()) {
    return {Finding::kProblem,
            runtime::Sprintf("host %s: logged in%s, but the API version cannot be read: %v",
                             host.Address, where, version.error())};
  }
  return {Finding::kOk, runtime::Sprintf("host %s: logged in%s as %q, API version %s", host.Address,
                                         where, host.Username, *version)};
}

}  // namespace

std::vector<Finding> CheckHosts(const std::string& hostsFile, const vmware::Metrics& vm,
                                const FindingSink& each) {
  auto text = json::ReadWholeFile(hostsFile);
  std::vector<model::Host> hosts;
  runtime::Error err = text.ok() ? json::Unmarshal(*text, hosts) : text.error();
  std::vector<Finding> out;
  // An empty list is reported as a problem, since no findings at all would look like a pass.
  if (err || hosts.empty()) {
    out.push_back({Finding::kProblem,
                   err ? runtime::Sprintf("host list %s cannot be read: %v", hostsFile, err)
                       : runtime::Sprintf("host list %s names no host", hostsFile)});
    if (each) each(out.back());
    return out;
  }

  // One slot per host, filled by index, keeps the list's order whichever worker finishes first.
  std::vector<Finding> found(hosts.size(), Finding{Finding::kProblem, ""});
  std::mutex mu;  // guards `each` calls
  // Each call has its own time-outs, so every worker ends.
  runtime::ForEachBounded(hosts.size(), kHostsSideBySide, [&](std::size_t i) {
    Finding f = CheckOne(hosts[i], vm);
    // Locked only after CheckOne returns, so slow logins still overlap; a slow sink, however,
    // holds up the other workers.
    std::lock_guard lock(mu);
    found[i] = std::move(f);
    if (each) each(found[i]);
  });
  return found;
}

}  // namespace vmwp::check
