// The simulator rig end to end: vcsim starts with the test CA's certificate,
// answers SOAP over verified TLS, govc reaches it, and stopping leaves no
// process behind.
#include <curl/curl.h>
#include <signal.h>

#include <memory>
#include <pugixml.hpp>
#include <string>

#include <gtest/gtest.h>

#include "support/vcsim.h"

namespace vmwp::testsupport {
namespace {

// This call needs no login, so it can test TLS and SOAP without credentials.
constexpr char kRetrieveServiceContent[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:vim25="urn:vim25"><soapenv:Body><vim25:RetrieveServiceContent>)"
    R"(<vim25:_this type="ServiceInstance">ServiceInstance</vim25:_this>)"
    R"(</vim25:RetrieveServiceContent></soapenv:Body></soapenv:Envelope>)";

// code tells how the transfer went and status what the server answered; status stays 0 when no
// HTTP answer arrived.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string error;
};

// curl may deliver one answer in several pieces, so each is appended. Returning any count other
// than size * n would abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * n);
  return size * n;
}

// POSTs RetrieveServiceContent with peer and host verification on. An empty
// `ca_file` leaves the system's trust store in charge.
Reply PostServiceContent(const std::string& sdk_url, const std::string& ca_file) {
  Reply r;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  // curl_slist_append returns the head of the list, the same pointer once the list exists.
  // release() has to come first, or reset() would free the very list it is being given.
  headers.reset(curl_slist_append(headers.release(), "Content-Type: text/xml; charset=utf-8"));
  headers.reset(curl_slist_append(headers.release(), "SOAPAction: \"urn:vim25/6.5\""));
  char err[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, sdk_url.c_str());
  // Keeps curl from using signals for its timeouts, which could disturb the test process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 30000L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes curl compare the names in the certificate with the host in the URL.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // Makes the request a POST. curl does not copy this text, so it must outlive the transfer, as
  // the constant does.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, kRetrieveServiceContent);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
  // curl keeps this pointer, so the buffer must live as long as the transfer. It starts zeroed and
  // reads as empty text if curl writes nothing.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
  r.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  r.error = err;
  return r;
}

// The <about> element of a RetrieveServiceContent answer, wherever the
// envelope's prefixes put it.
pugi::xml_node About(const pugi::xml_document& doc) {
  // local-name() ignores the prefix. Without a match the node is null, which the caller has to
  // check.
  return doc.select_node("//*[local-name()='returnval']/*[local-name()='about']").node();
}

std::string Child(pugi::xml_node about, const char* name) {
  return about
      .find_child([&](pugi::xml_node n) {
        std::string_view full = n.name();
        auto colon = full.find(':');
        // Compares the part after the prefix, so "vim25:apiType" matches "apiType". A missing
        // child gives empty text, and the caller's comparison then fails.
        return (colon == std::string_view::npos ? full : full.substr(colon + 1)) == name;
      })
      .text()
      .as_string();
}

bool Alive(pid_t pid) {
  // Signal 0 only asks whether the process exists. An ended child that nobody has waited for still
  // counts, so Stop must reap it too. The check for a positive pid matters because kill treats 0
  // and -1 as groups of processes.
  return pid > 0 && ::kill(pid, 0) == 0;
}

struct ModeCase {
  const char* name;
  bool esx;
  const char* api_type;
  const char* inventory_line;  // a line `govc ls` prints
};

TEST(VcsimSmokeTest, ServesVerifiedSoapAndGovcInBothModes) {
  const ModeCase cases[] = {
      {"vCenter", false, "VirtualCenter", "/DC0/vm"},
      {"ESXi", true, "HostAgent", "/ha-datacenter/vm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VcsimOptions options;
    options.esx = c.esx;
    auto sim = Vcsim::Start(options);
    ASSERT_TRUE(sim.ok()) << sim.error().Text();
    Vcsim& vc = **sim;
    EXPECT_EQ(vc.url(), "https://user:pass@" + vc.host_port() + "/sdk");

    Reply r = PostServiceContent(vc.sdk_url(), vc.ca_file());
    // Transfer, status and parsing are checked in this order, so a failure is reported at the
    // first step that broke.
    ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code) << ": " << r.error;
    ASSERT_EQ(r.status, 200) << r.body;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r.body.c_str())) << r.body;
    pugi::xml_node about = About(doc);
    ASSERT_TRUE(about) << r.body;
    EXPECT_EQ(Child(about, "apiType"), c.api_type);
    EXPECT_EQ(Child(about, "apiVersion"), "6.5");

    auto info = vc.Govc({"about"});
    ASSERT_TRUE(info.ok()) << info.error().Text();
    EXPECT_TRUE(info->status.Success()) << info->err;
    EXPECT_NE(info->out.find(std::string("API type:     ") + c.api_type), std::string::npos)
        << info->out;

    auto ls = vc.Govc({"ls"});
    ASSERT_TRUE(ls.ok()) << ls.error().Text();
    EXPECT_TRUE(ls->status.Success()) << ls->err;
    // The line end is part of the search, so "/DC0/vm" does not match the mere start of a longer
    // path.
    EXPECT_NE(ls->out.find(std::string(c.inventory_line) + "\n"), std::string::npos) << ls->out;

    // Kept before Stop, which resets the object's own pid to -1.
    pid_t pid = vc.pid();
    ASSERT_TRUE(Alive(pid));
    EXPECT_TRUE(vc.Stop().ok());
    EXPECT_FALSE(Alive(pid)) << "vcsim " << pid << " still there after Stop";
    EXPECT_EQ(vc.pid(), -1);
  }
}

// Without the test CA the same request must fail: verification is really on,
// and the success above is not a trust-everything accident.
TEST(VcsimSmokeTest, CertificateIsRejectedWithoutTheTestCa) {
  auto sim = Vcsim::Start({});
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  Reply r = PostServiceContent((*sim)->sdk_url(), "");
  EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(r.code);
}

TEST(VcsimSmokeTest, RestartKeepsThePortAndEndsTheOldProcess) {
  VcsimOptions options;
  options.esx = true;
  auto sim = Vcsim::Start(options);
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  Vcsim& vc = **sim;
  // Copied before the restart, since vc changes in place: port and URL must stay the same for
  // clients that hold them, while the pid must differ.
  const int port = vc.port();
  const pid_t old_pid = vc.pid();
  const std::string url = vc.url();

  ASSERT_TRUE(vc.Restart().ok());
  EXPECT_EQ(vc.port(), port);
  EXPECT_EQ(vc.url(), url);
  EXPECT_NE(vc.pid(), old_pid);
  EXPECT_FALSE(Alive(old_pid));
  Reply r = PostServiceContent(vc.sdk_url(), vc.ca_file());
  EXPECT_EQ(r.code, CURLE_OK) << r.error;
  EXPECT_EQ(r.status, 200);
}

// Hang tests stop the simulator with SIGSTOP; Stop must still end it.
TEST(VcsimSmokeTest, StopEndsASuspendedSimulator) {
  auto sim = Vcsim::Start(VcsimOptions{});
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  const pid_t pid = (*sim)->pid();
  // A suspended process does not act on SIGTERM until it is continued, so a polite request alone
  // would not end it.
  ASSERT_TRUE((*sim)->Signal(SIGSTOP).ok());
  EXPECT_TRUE((*sim)->Stop().ok());
  EXPECT_FALSE(Alive(pid));
}

// Given credentials are the only ones accepted and come back decoded, even
// with characters a URL must escape.
TEST(VcsimSmokeTest, GivenCredentialsAreEnforced) {
  VcsimOptions options;
  options.username = "alice";
  // Colon, at sign and slash all separate parts of a URL, so this password would be misread if it
  // were not escaped.
  options.password = "s3cret:@/x";
  auto sim = Vcsim::Start(options);
  ASSERT_TRUE(sim.ok()) << sim.error().Text();
  Vcsim& vc = **sim;
  EXPECT_EQ(vc.username(), "alice");
  EXPECT_EQ(vc.password(), "s3cret:@/x");

  auto ok = vc.Govc({"ls"});
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_TRUE(ok->status.Success()) << ok->err;

  auto wrong = vc.Govc({"ls", "-u", "https://alice:wrong@" + vc.host_port() + "/sdk"});
  // govc itself ran, so the result is ok; the refused login shows in its exit status.
  ASSERT_TRUE(wrong.ok()) << wrong.error().Text();
  EXPECT_FALSE(wrong->status.Success()) << wrong->out;
}

// Start must return an error that names both the path it tried and the build script, so that
// whoever runs the tests knows what to do.
TEST(VcsimSmokeTest, MissingBinaryFailsWithAHint) {
  VcsimOptions options;
  options.vcsim_binary = "/nonexistent/vcsim";
  auto sim = Vcsim::Start(options);
  ASSERT_FALSE(sim.ok());
  EXPECT_NE(sim.error().Text().find("/nonexistent/vcsim"), std::string::npos);
  EXPECT_NE(sim.error().Text().find("scripts/build-vcsim.sh"), std::string::npos)
      << sim.error().Text();
}

}  // namespace
}  // namespace vmwp::testsupport
