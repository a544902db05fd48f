// API version detection: reading the probe document, the supported range
// with its inclusive bounds, and the probe's answers as NewClient sees them.
#include "vmware/version.h"

#include <gtest/gtest.h>

#include "probe_server.h"
#include "vmware/new_client.h"

namespace vmwp::vmware {
namespace {

constexpr const char* kVersionsPath = "/sdk/vimServiceVersions.xml";

std::string Versions(const std::string& first, const std::string& second = "",
                     const std::vector<std::string>& priors = {"6.0"}) {
  std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?><namespaces version="1.0">)";
  doc += "<namespace><name>urn:vim25</name><version>" + first + "</version><priorVersions>";
  for (const std::string& p : priors) doc += "<version>" + p + "</version>";
  doc += "</priorVersions></namespace>";
  if (!second.empty()) {
    doc += "<namespace><name>urn:vim2</name><version>" + second + "</version></namespace>";
  }
  return doc + "</namespaces>";
}

TEST(ExtractSupportedVersion, ReadsTheFirstNamespacesVersion) {
  struct Case {
    std::string body;
    float version;
  };
  const Case cases[] = {
      {Versions("8.0.3.0"), 8.0f},
      {Versions("6.7"), 6.7f},
      {Versions("10.0.0.0"), 10.0f},
      {Versions("5.5.0", "9.9.9"), 5.5f},  // only the first namespace counts
  };
  for (const Case& c : cases) {
    auto v = extractSupportedVersion(c.body);
    ASSERT_TRUE(v.ok()) << c.body << ": " << v.error().Text();
    EXPECT_FLOAT_EQ(*v, c.version) << c.body;
  }
}

TEST(ExtractSupportedVersion, RefusesDocumentsWithoutAUsableVersion) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {R"(<namespaces version="1.0"></namespaces>)",
       "no <namespace> elements are available in XML response"},
      {Versions("8", "", {}), "version \"8\" is too short to read a major and minor number"},
      {Versions("x.y.z", "", {}), "strconv.ParseFloat: parsing \"x.y\": invalid syntax"},
      {Versions("x.y.z", "", {"dev", "z"}), "strconv.ParseFloat: parsing \"x.y\": invalid syntax"},
      {"<html><body>hello</body></html>", "expected element type <namespaces> but have <html>"},
      {"", "EOF"},
  };
  for (const Case& c : cases) {
    auto v = extractSupportedVersion(c.body);
    ASSERT_FALSE(v.ok()) << c.body;
    EXPECT_EQ(v.error().Text(), c.error);
  }
  EXPECT_FALSE(extractSupportedVersion("<namespaces><namespace>").ok());
}

// A vCenter 8.0.3 names its current version by a build text; what it
// also serves is in priorVersions, and the highest of those that reads as a
// number applies.
TEST(ExtractSupportedVersion, ATextThatIsNoNumberFallsBackToTheHighestPriorVersion) {
  const std::vector<std::string> vc803 = {"8.0.2.0", "8.0.1.0", "7.0.3.0", "6.7", "dev", "5.5"};
  std::string note;
  auto v = extractSupportedVersion(Versions("uA046D008", "", vc803), &note);
  ASSERT_TRUE(v.ok()) << v.error().Text();
  EXPECT_FLOAT_EQ(*v, 8.0f);
  EXPECT_EQ(note,
            "version \"uA046D008\" is not a number; 8.0.2.0, the highest of its prior "
            "versions, applies");
  note.clear();
  ASSERT_TRUE(extractSupportedVersion(Versions("8.0.3.0", "", vc803), &note).ok());
  EXPECT_EQ(note, "") << "nothing to say when the version reads";
}

TEST(FactoryTable, OneRangeFromFiveToNineInclusive) {
  ASSERT_EQ(FactoryTable().size(), 1u);
  const vimVersions& range = FactoryTable().front().first;
  // Both bounds are whole numbers that a float holds exactly, so rounding cannot blur the
  // inclusive comparison; 4.9 and 9.1 lie just outside.
  for (float v : {5.0f, 6.7f, 8.0f, 9.0f}) EXPECT_TRUE(range.match(v)) << v;
  for (float v : {4.1f, 4.9f, 9.1f, 10.0f}) EXPECT_FALSE(range.match(v)) << v;
}

// googletest builds a new fixture for each test, so every test starts its own server. tls_ is for
// the direct getHostVersion calls; Connect passes no TLS settings.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = testing::TrustTestCa();
    auto server = testing::ProbeServer::Start();
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use server_
    // without a null check.
    ASSERT_TRUE(server.ok()) << server.error().Text();
    server_ = std::move(server).value();
  }

  // Leaves VCenterIP unset, which sends NewClient through the probe. The password ends in
  // characters that have a meaning in URLs; a search for s3cret still finds it if those were
  // percent-encoded.
  model::Host DirectHost() const {
    model::Host h;
    h.Address = server_->address();
    h.Username = "root";
    h.Password = "s3cret:@/";
    h.UUID = "uuid-1";
    return h;
  }

  runtime::Result<std::shared_ptr<Client>> Connect(const model::Host& host) {
    return Newclient().NewClient(runtime::Context::Background(), host, SessionExpiryQueue());
  }

  std::string Url() const { return "https://" + server_->address() + kVersionsPath; }

  std::unique_ptr<testing::ProbeServer> server_;
  vim::TlsSettings tls_;
};

TEST_F(ProbeTest, ReadsAnyStatusBelow400) {
  // 399 is the last status below the limit, so success must not depend on the answer being 200.
  for (int status : {200, 399}) {
    server_->Set(kVersionsPath, {status, Versions("7.0.3.0"), false});
    auto v = getHostVersion(runtime::Context::Background(), tls_, server_->address());
    ASSERT_TRUE(v.ok()) << status << ": " << v.error().Text();
    EXPECT_FLOAT_EQ(*v, 7.0f);
  }
}

TEST_F(ProbeTest, NewClientRefusesWhatTheProbeRefuses) {
  struct Case {
    testing::ProbeReply reply;
    std::string error;
  };
  // The first two documents are read well and fail the range check, so their errors lack the
  // "failed to detect API version" prefix that the three probe failures carry. The table is built
  // inside the test because Url() needs the running server's address.
  const Case cases[] = {
      {{200, Versions("4.1.0"), false}, "unsupported ESXi API version 4.1"},
      {{200, Versions("10.0.0.0"), false}, "unsupported ESXi API version 10.0"},
      {{404, "missing", false},
       "failed to detect API version: bad response from URL '" + Url() + "' - 404 Not Found"},
      {{500, "", false},
       "failed to detect API version: bad response from URL '" + Url() +
           "' - 500 Internal Server Error"},
      {{200, "<namespaces/>", false},
       "failed to detect API version: no <namespace> elements are available in XML response"},
  };
  for (const Case& c : cases) {
    server_->Set(kVersionsPath, c.reply);
    auto client = Connect(DirectHost());
    ASSERT_FALSE(client.ok()) << c.error;
    EXPECT_EQ(client.error().Text(), c.error);
  }
}

// A version in the range goes on to the endpoint's login. The stand-in
// serves no SOAP, so no session comes of it; the client opens all the
// same (its heartbeat probes the host itself), and its calls fail with an
// error that names no credentials.
TEST_F(ProbeTest, BoundsAreAcceptedAndGoOnToTheSession) {
  for (const char* version : {"5.0.0.0", "9.0.0.0"}) {
    server_->Set(kVersionsPath, {200, Versions(version), false});
    auto client = Connect(DirectHost());
    ASSERT_TRUE(client.ok()) << client.error().Text();
    EXPECT_FALSE((*client)->IsVC());
    EXPECT_EQ((*client)->GOVClient(), nullptr);
    auto hosts = (*client)->GetHostInfo({"HostSystem"}, {"summary"});
    ASSERT_FALSE(hosts.ok());
    const std::string text = hosts.error().Text();
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("root"), std::string::npos) << text;
  }
}

TEST_F(ProbeTest, UnreadableBodyAndUnreachableHost) {
  // The flag set to true makes the body unreadable: the call itself succeeds, so the error is
  // "cannot get response" and not the "failed to call URL" of the unreachable host below.
  server_->Set(kVersionsPath, {200, Versions("8.0"), true});
  auto v = getHostVersion(runtime::Context::Background(), tls_, server_->address());
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().Text().rfind("cannot get response from URL '" + Url() + "' - ", 0), 0u)
      << v.error().Text();

  const std::string closed = "127.0.0.1:1";
  v = getHostVersion(runtime::Context::Background(), tls_, closed);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().Text().rfind(
                "failed to call URL 'https://127.0.0.1:1/sdk/vimServiceVersions.xml' - ", 0),
            0u)
      << v.error().Text();
}

TEST_F(ProbeTest, ManagedHostIsNeverProbed) {
  server_->Set(kVersionsPath, {200, Versions("4.1"), false});
  model::Host host = DirectHost();
  host.Address = server_->address();
  host.VCenterIP = "127.0.0.1:1";  // nothing listens: no session
  auto client = Connect(host);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  EXPECT_TRUE((*client)->IsVC());
  EXPECT_EQ((*client)->Host(), "127.0.0.1:1");
  EXPECT_EQ((*client)->GOVClient(), nullptr);
  auto hosts = (*client)->GetHostInfo({"HostSystem"}, {"summary"});
  ASSERT_FALSE(hosts.ok());
  EXPECT_NE(hosts.error().Text().find("127.0.0.1:1"), std::string::npos) << hosts.error().Text();
  EXPECT_EQ(hosts.error().Text().find("s3cret"), std::string::npos) << hosts.error().Text();
  EXPECT_EQ(server_->Hits(kVersionsPath), 0);
}

}  // namespace
}  // namespace vmwp::vmware
