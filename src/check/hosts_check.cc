/*
 * Tries the credentials of each host in a list against the host itself. The list is read and
 * decoded first, and a failure there ends the check with that one problem. After that each host
 * gives exactly one finding: a failed login, a failed version query after a good login, or success
 * with the version.
 */
#include "check/hosts_check.h"

#include "json/file.h"
#include "json/record.h"
#include "model/host.h"
#include "runtime/sprintf.h"

namespace vmwp::check {

std::vector<Finding> CheckHosts(const std::string& hostsFile, const vmware::Metrics& vm) {
  std::vector<Finding> out;
  auto text = json::ReadWholeFile(hostsFile);
  std::vector<model::Host> hosts;
  // Holds the read error or the decoding error, whichever came first, so one message serves both.
  runtime::Error err = text.ok() ? json::Unmarshal(*text, hosts) : text.error();
  if (err) {
    out.push_back(
        {Finding::kProblem, runtime::Sprintf("host list %s cannot be read: %v", hostsFile, err)});
    return out;
  }
  // No return is needed: the loop below has nothing to do, and this problem is the whole result.
  if (hosts.empty()) {
    out.push_back({Finding::kProblem, runtime::Sprintf("host list %s names no host", hostsFile)});
  }
  for (const model::Host& host : hosts) {
    vmware::Credential credential;
    credential.Address = host.Address;
    credential.Username = host.Username;
    credential.Password = host.Password;
    // A real login (and logout) with these credentials; the version query
    // alone needs none.
    auto login = vm.ValidateCredential(credential);
    if (!login.ok()) {
      out.push_back(
          {Finding::kProblem, runtime::Sprintf("host %s: login as %q failed: %v", host.Address,
                                               host.Username, login.error())});
      // Goes on to the next host, so one bad entry does not hide the state of the others.
      continue;
    }
    auto version = vm.APIVersion(host);
    if (!version.ok()) {
      out.push_back({Finding::kProblem,
                     runtime::Sprintf("host %s: logged in, but the API version cannot be read: %v",
                                      host.Address, version.error())});
      continue;
    }
    out.push_back({Finding::kOk, runtime::Sprintf("host %s: logged in as %q, API version %s",
                                                  host.Address, host.Username, *version)});
  }
  return out;
}

}  // namespace vmwp::check
