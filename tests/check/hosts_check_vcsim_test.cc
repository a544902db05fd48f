/*
 * Checks what CheckHosts reports after reading a host list and trying to log in to each entry. The
 * first test runs one list twice against a simulated ESXi host, with and without the CA that
 * signed for it; the CA file reaches CheckHosts through the process-wide configuration, not as an
 * argument. The second covers lists that are missing, malformed or empty. Both make sure that no
 * password appears in a finding.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "check/hosts_check.h"
#include "config/holder.h"
#include "support/free_port.h"
#include "support/start_vcsim.h"
#include "support/temp_dir.h"

namespace vmwp::check {
namespace {

// Logs in to a direct ESXi simulator that takes one user and password.
TEST(HostsCheckTest, SaysForEachHostWhatItAnsweredOrWhyItFailed) {
  testsupport::VcsimOptions options;
  options.esx = true;
  options.username = "monitor";
  options.password = "s3cret-Pa55";
  auto sim = testsupport::StartVcsim(options);
  ASSERT_TRUE(sim);
  testsupport::TempDir dir("vmwp-hosts-check");
  const std::string address = sim->host_port();
  auto port = testsupport::FreePort();
  ASSERT_TRUE(port.ok()) << port.error().Text();
  const int closed = *port;  // nothing listens there
  // The order matters, as findings are matched to entries by index: right password, wrong
  // password, closed port.
  std::ofstream(dir.path() / "hosts.json")
      << R"([
      {"address": ")"
      << address << R"(", "username": "monitor", "password": "s3cret-Pa55"},
      {"address": ")"
      << address << R"(", "username": "monitor", "password": "wrong-Pa55"},
      {"address": "127.0.0.1:)"
      << closed << R"(", "username": "monitor", "password": "s3cret-Pa55"}])";

  struct Case {
    const char* name;
    std::string caFile;  // empty: the system store, which does not know the test CA
    // Holds only how each text begins; the reason after "failed: " is left open.
    std::vector<std::pair<Finding::Severity, std::string>> starts;
  };
  const Case cases[] = {
      {"verified against the test CA",
       sim->ca_file(),
       {{Finding::kOk, "host " + address + ": logged in as \"monitor\", API version 6.5"},
        {Finding::kProblem, "host " + address + ": login as \"monitor\" failed: "},
        {Finding::kProblem,
         "host 127.0.0.1:" + std::to_string(closed) + ": login as \"monitor\" failed: "}}},
      {"a certificate the system store does not trust",
       "",
       {{Finding::kProblem, "host " + address + ": login as \"monitor\" failed: "},
        {Finding::kProblem, "host " + address + ": login as \"monitor\" failed: "},
        {Finding::kProblem,
         "host 127.0.0.1:" + std::to_string(closed) + ": login as \"monitor\" failed: "}}},
  };
  for (const Case& c : cases) {
    auto cfg = std::make_shared<config::Config>();
    cfg->TLSCAFile = c.caFile;
    // Has to come before CheckHosts, which takes the CA file from this record.
    config::Holder().ReplaceConfig(cfg);
    const std::vector<Finding> found = CheckHosts(dir.Child("hosts.json"), vmware::metrics());
    ASSERT_EQ(found.size(), c.starts.size()) << c.name;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].severity, c.starts[i].first) << c.name << ": " << found[i].text;
      EXPECT_EQ(found[i].text.rfind(c.starts[i].second, 0), 0u) << c.name << ": " << found[i].text;
      // Both passwords in the list end in Pa55, so one search catches either of them.
      EXPECT_EQ(found[i].text.find("Pa55"), std::string::npos) << found[i].text;
    }
    // The first entry has the right password and logs in when the CA is known, so its failure here
    // must be about the certificate.
    if (c.caFile.empty()) {
      EXPECT_NE(found[0].text.find("certificate"), std::string::npos) << found[0].text;
    }
  }
}

TEST(HostsCheckTest, AHostListThatCannotBeReadIsOneProblem) {
  testsupport::TempDir dir("vmwp-hosts-check-list");
  std::ofstream(dir.path() / "empty.json") << "[]";
  // Breaks off inside the password, so a parse error that quoted its input would show it; the
  // search for Pa55 below rules that out.
  std::ofstream(dir.path() / "broken.json") << R"([{"address": "h", "password": "Pa55)";
  const struct {
    std::string file;
    std::string text;
  } cases[] = {
      {dir.Child("missing.json"),
       "host list " + dir.Child("missing.json") + " cannot be read: open "},
      {dir.Child("broken.json"),
       "host list " + dir.Child("broken.json") + " cannot be read: json: "},
      {dir.Child("empty.json"), "host list " + dir.Child("empty.json") + " names no host"},
  };
  for (const auto& c : cases) {
    const std::vector<Finding> found = CheckHosts(c.file, vmware::metrics());
    ASSERT_EQ(found.size(), 1u) << c.file;
    EXPECT_EQ(found[0].severity, Finding::kProblem);
    EXPECT_EQ(found[0].text.rfind(c.text, 0), 0u) << found[0].text;
    EXPECT_EQ(found[0].text.find("Pa55"), std::string::npos) << found[0].text;
  }
}

}  // namespace
}  // namespace vmwp::check
