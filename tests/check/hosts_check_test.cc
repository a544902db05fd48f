// Trying the logins of a host list: where each login goes (the vCenter of a
// host that names one), and that hosts are tried side by side with a finding
// for each as soon as it is done.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "check/hosts_check.h"
#include "support/temp_dir.h"
#include "support/unused_vsphere.h"

namespace vmwp::check {
namespace {

using namespace std::chrono_literals;

// A vCenter "vc01" that manages esx21 (10.0.0.21) and a direct host 10.0.0.5.
// Logins to "silent" hosts answer only once `release` is set (or after a
// while, so that a broken check still ends).
class Endpoints final : public testsupport::UnusedVSphere {
 public:
  // Notes the login before answering, under the lock because hosts are tried on several threads.
  // The notification wakes a test that waits for a certain number of calls to be inside. On
  // success the map gives the managed hosts, name to address.
  runtime::Result<std::map<std::string, std::string>> ValidateCredential(
      const vmware::Credential& c) const override {
    {
      std::unique_lock lock(mu);
      logins.push_back(c.Address + " as " + c.Username);
      ++inside;
      changed.notify_all();
      if (c.Address.starts_with("silent")) {
        // Waiting gives up the lock, which lets other logins enter and lets the test set release.
        changed.wait_for(lock, 20s, [&] { return release; });
        --inside;
        return runtime::Error::New("i/o timeout");
      }
      // For a prompt host the count goes up and down under one hold of the lock, so a waiting test
      // sees only silent hosts in it.
      --inside;
    }
    if (c.Address == "vc01") return std::map<std::string, std::string>{{"esx21", "10.0.0.21"}};
    if (c.Address == "10.0.0.5") return std::map<std::string, std::string>{{"esx5", "10.0.0.5"}};
    return runtime::Error::New("connection refused");
  }
  // The error names the address asked, so a version query sent to the managed host instead of its
  // vCenter would show in the finding.
  runtime::Result<std::string> APIVersion(const model::Host& h) const override {
    if (h.Address == "vc01") return std::string("8.0.3.0");
    if (h.Address == "10.0.0.5") return std::string("7.0.3.0");
    return runtime::Error::New("asked at " + h.Address);
  }

  // Mutable, because the overridden methods are const but have to record their calls.
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  mutable std::vector<std::string> logins;
  mutable int inside = 0;
  // Set by the test while it holds mu; the silent logins read it under the same lock.
  bool release = false;
};

std::string HostsFile(const testsupport::TempDir& dir, const std::string& json) {
  std::ofstream(dir.path() / "hosts.json") << json;
  return dir.Child("hosts.json");
}

TEST(HostsCheckTest, AManagedHostLogsInAtItsVCenter) {
  testsupport::TempDir dir("vmwp-hosts-check-vc");
  const std::string file = HostsFile(dir, R"([
      {"address": "10.0.0.21", "vcenterIP": "vc01", "username": "mon@vsphere.local", "password": "Pa55"},
      {"address": "10.0.0.22", "vcenterIP": "vc01", "username": "mon@vsphere.local", "password": "Pa55"},
      {"address": "10.0.0.5", "username": "root", "password": "Pa55"}])");
  Endpoints vs;
  const std::vector<Finding> found = CheckHosts(file, vs);
  const std::vector<std::pair<Finding::Severity, std::string>> want = {
      {Finding::kOk,
       "host 10.0.0.21: logged in at vCenter vc01 as \"mon@vsphere.local\", API version 8.0.3.0"},
      {Finding::kProblem,
       "host 10.0.0.22: logged in at vCenter vc01 as \"mon@vsphere.local\", but no host system "
       "of it is the host 10.0.0.22"},
      {Finding::kOk, "host 10.0.0.5: logged in as \"root\", API version 7.0.3.0"},
  };
  ASSERT_EQ(found.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(found[i].severity, want[i].first) << found[i].text;
    EXPECT_EQ(found[i].text, want[i].second);
  }
  // Logins arrive in no fixed order, hence the sort. vc01 appears twice: each entry of the list
  // logs in for itself, even with equal credentials.
  std::sort(vs.logins.begin(), vs.logins.end());
  EXPECT_EQ(vs.logins, (std::vector<std::string>{"10.0.0.5 as root", "vc01 as mon@vsphere.local",
                                                 "vc01 as mon@vsphere.local"}))
      << "the vCenter user's credentials never go to the host";
}

TEST(HostsCheckTest, HostsAreTriedSideBySideAndReportedAsEachFinishes) {
  testsupport::TempDir dir("vmwp-hosts-check-side");
  const std::string file = HostsFile(dir, R"([
      {"address": "silent-1", "username": "root", "password": "Pa55"},
      {"address": "silent-2", "username": "root", "password": "Pa55"},
      {"address": "10.0.0.5", "username": "root", "password": "Pa55"}])");
  Endpoints vs;
  std::vector<std::string> seen;
  bool both_silent_waiting = false;
  const std::vector<Finding> found = CheckHosts(file, vs, [&](const Finding& f) {
    seen.push_back(f.text.substr(0, f.text.find(':')));
    std::unique_lock lock(vs.mu);
    // The first finding holds the silent hosts back until both are seen waiting. A check that
    // tried hosts one by one would not get two inside, so the wait would time out and leave the
    // flag false.
    if (seen.size() == 1) {
      // The prompt host is done while both silent ones are still waiting.
      both_silent_waiting = vs.changed.wait_for(lock, 20s, [&] { return vs.inside == 2; });
      vs.release = true;
      vs.changed.notify_all();
    }
  });
  EXPECT_TRUE(both_silent_waiting);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "host 10.0.0.5");
  ASSERT_EQ(found.size(), 3u);
  // The returned list follows the order of the file, whereas the callback sees hosts in the order
  // they finish.
  EXPECT_EQ(found[0].text, "host silent-1: login as \"root\" failed: i/o timeout");
  EXPECT_EQ(found[1].text, "host silent-2: login as \"root\" failed: i/o timeout");
  EXPECT_EQ(found[2].severity, Finding::kOk);
}

}  // namespace
}  // namespace vmwp::check
