// Sessions and the property collector against an in-process HTTPS server
// that answers with fixtures: what the simulator cannot show (paging, the
// real servers' texts and cookies) and what the client must send.
#include "vim/session.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "fixture_server.h"
#include "support/temp_dir.h"
#include "vim/fault.h"
#include "vim/property_collector.h"
#include "vim/trust_store.h"
#include "vim/url.h"
#include "vim/xml.h"

namespace vmwp::vim {
namespace {

using testing::Answer;
using testing::Calls;
using testing::CannedReply;
using testing::Fixture;
using testing::FixtureServer;
using testing::SeenRequest;

// A host that wants a login before anything but the service content and
// pages its answers; continuing a HostSystem retrieval fails.
CannedReply Host(const SeenRequest& r) {
  // This check comes before the cookie check because a client asks for the service content before
  // it has logged in.
  if (Calls(r, "RetrieveServiceContent")) return {200, Fixture("service_content_esx.xml"), ""};
  if (Calls(r, "Login")) {
    pugi::xml_document doc;
    doc.load_string(r.body.c_str());
    pugi::xml_node login = Child(Child(doc.document_element(), "Body"), "Login");
    // The password holds @, : and /, which matter in a URL, and < and &, which matter in XML.
    // Comparing the parsed text shows that it survived both kinds of escaping.
    if (ChildText(login, "password") != "p@ss:w/rd<&>") {
      return {500, Fixture("fault_invalid_login.xml"), ""};
    }
    return {200, Answer("Login", "<returnval><key>k</key></returnval>"),
            "vmware_soap_session=\"52ab\"; Path=/; HttpOnly; Secure;"};
  }
  // The match is exact: the client must send back the name and the quoted value, without Path,
  // HttpOnly or Secure. Calls handled below this point need the login first.
  if (r.cookie != "vmware_soap_session=\"52ab\"") {
    return {500, Fixture("fault_not_authenticated.xml"), ""};
  }
  if (Calls(r, "RetrievePropertiesEx")) {
    std::string page = Fixture("page1.xml");
    if (r.body.find("<type>HostSystem</type>") != std::string::npos) {
      // The search text "<token>2<" is nine characters long, hence the 9. The fixture must contain
      // it, because replace throws when find returns npos. Token 9 is one that the continue branch
      // below refuses.
      page.replace(page.find("<token>2<"), 9, "<token>9<");
    }
    return {200, page, ""};
  }
  if (Calls(r, "ContinueRetrievePropertiesEx")) {
    // Only token 2 leads to the second page. Any other token, such as the 9 given out for
    // HostSystem, gets a fault.
    if (r.body.find("<token>2</token>") != std::string::npos)
      return {200, Fixture("page2.xml"), ""};
    return {500, Fixture("fault_invalid_property.xml"), ""};
  }
  if (Calls(r, "CancelRetrievePropertiesEx"))
    return {200, Answer("CancelRetrievePropertiesEx"), ""};
  // Logout fails with a body that is not SOAP, which gives the tests a plain HTTP error to look
  // at.
  if (Calls(r, "Logout")) return {404, "<html>gone</html>", ""};
  return {500, "no", ""};
}

// Gives each test its own server, so the request log starts empty and tests can count requests and
// index them from zero. SetUp puts the server's CA file into tls_ and builds a URL with
// credentials; Connect then logs in with both.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = FixtureServer::Start(&Host);
    ASSERT_TRUE(server.ok()) << server.error().Text();
    server_ = std::move(server).value();
    tls_.caFile = server_->ca_file();
    auto ep = ParseEndpoint(server_->url());
    ASSERT_TRUE(ep.ok());
    // User and password are escaped one by one, because the @, : and / in the password would
    // otherwise be read as separators of the URL.
    url_ = "https://" + EscapeUserInfo("root") + ":" + EscapeUserInfo("p@ss:w/rd<&>") + "@" +
           ep->host + "/sdk";
  }

  // Returns null on failure, since ASSERT cannot be used in a function that returns a value.
  // Callers have to check the pointer before using it.
  std::shared_ptr<Session> Connect() {
    auto s = Session::Connect(runtime::Context::Background(), url_, tls_);
    EXPECT_TRUE(s.ok()) << s.error().Text();
    return s.ok() ? *s : nullptr;
  }

  std::unique_ptr<FixtureServer> server_;
  TlsSettings tls_;
  std::string url_;
};

TEST_F(SessionTest, ConnectLogsInAndSendsTheCookieInTheServersVersion) {
  auto session = Connect();
  ASSERT_TRUE(session);
  // url_ carries the user and password, but the session's own URL must not.
  EXPECT_EQ(session->url(), server_->url());
  EXPECT_EQ(session->content().about.apiVersion, "7.0.3.0");
  EXPECT_EQ(session->api_version(), "7.0.3.0");
  auto result = RetrievePropertiesEx(runtime::Context::Background(), *session, {});
  ASSERT_TRUE(result.ok()) << result.error().Text();

  auto seen = server_->requests();
  // Service content, login and one retrieval. The retrieved page carries a token, but this call
  // fetches a single page and does not follow it.
  ASSERT_EQ(seen.size(), 3u);
  // The first call goes out before the server's version is known, so it uses 5.0. The login
  // already uses the version read from the service content.
  EXPECT_EQ(seen[0].soap_action, "urn:vim25/5.0");
  EXPECT_TRUE(seen[0].cookie.empty());
  EXPECT_EQ(seen[1].soap_action, "urn:vim25/7.0.3.0");
  EXPECT_EQ(seen[2].cookie, "vmware_soap_session=\"52ab\"");
  // The fixture server then compresses its answers.
  EXPECT_NE(seen[2].accept_encoding.find("gzip"), std::string::npos) << seen[2].accept_encoding;
}

TEST_F(SessionTest, SessionsToOneEndpointShareConnectionsButNotCookies) {
  // A session that has come and gone leaves its connection to the next.
  ASSERT_TRUE(Connect());
  // The client's port identifies the connection: a request from the same port came over the same
  // one. The session above was a temporary and is gone by now.
  const int first = server_->requests().back().client_port;
  auto loggedIn = Connect();
  ASSERT_TRUE(loggedIn);
  EXPECT_EQ(server_->requests().back().client_port, first);
  SessionOptions shorter;
  // Time limits belong to the calls, so a different value must not keep a session from reusing the
  // connection.
  shorter.transport.call_timeout = std::chrono::seconds(5);
  struct Case {
    const char* name;
    TlsSettings tls;
    SessionOptions options;
    bool sameConnection;
  };
  const Case cases[] = {
      {"same settings: the connection the first session left", tls_, {}, true},
      {"other time limits: the same", tls_, shorter, true},
      {"other TLS settings: a connection of its own", {true, ""}, {}, false},
  };
  for (const Case& c : cases) {
    // Open fetches the service content without logging in, so the last request seen is that call
    // and it should have no cookie. The logged-in session is still alive, which makes a leaked
    // cookie visible.
    auto other = Session::Open(runtime::Context::Background(), server_->url(), c.tls, c.options);
    ASSERT_TRUE(other.ok()) << c.name << ": " << other.error().Text();
    const SeenRequest seen = server_->requests().back();
    EXPECT_TRUE(Calls(seen, "RetrieveServiceContent")) << c.name;
    EXPECT_EQ(seen.client_port == first, c.sameConnection) << c.name;
    EXPECT_EQ(seen.cookie, "") << c.name << ": another session's cookie went along";
  }
  // The first session's calls still carry its own cookie.
  (void)loggedIn->Logout(runtime::Context::Background());
  EXPECT_TRUE(Calls(server_->requests().back(), "Logout"));
  EXPECT_EQ(server_->requests().back().cookie, "vmware_soap_session=\"52ab\"");
}

TEST_F(SessionTest, WrongPasswordIsAFaultWithoutCredentials) {
  auto s = Session::Connect(runtime::Context::Background(),
                            "https://root:hunter2@" + ParseEndpoint(server_->url())->host + "/sdk",
                            tls_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(FaultType(s.error()), "InvalidLogin");
  // Error texts quote the URL, and here the URL was given with the password in it.
  EXPECT_EQ(s.error().Text().find("hunter2"), std::string::npos);
}

TEST_F(SessionTest, RetrieveFollowsThePagesAndKeepsReferenceOrder) {
  auto session = Connect();
  ASSERT_TRUE(session);
  const std::vector<ManagedObjectReference> refs = {
      {"VirtualMachine", "vm-1"}, {"VirtualMachine", "vm-2"}, {"VirtualMachine", "vm-3"}};
  auto result =
      RetrieveMany(runtime::Context::Background(), *session, refs, "VirtualMachine", {"name"});
  ASSERT_TRUE(result.ok()) << result.error().Text();
  std::vector<std::string> names;
  for (const ObjectContent& o : result->objects) names.push_back(o.Get("name").text().get());
  // The names come from both pages, so this also shows that the second page was appended after the
  // first.
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
  // Each object was parsed on its own as it arrived.
  EXPECT_EQ(result->docs.size(), 3u);
  EXPECT_TRUE(result->token.empty());

  // One retrieval for all references, with every reference in the spec.
  auto seen = server_->requests();
  // Service content, login, first page and second page. There is no cancel, because the last page
  // leaves no token open. The retrieval is therefore at index 2.
  ASSERT_EQ(seen.size(), 4u);
  pugi::xml_document req;
  ASSERT_TRUE(req.load_string(seen[2].body.c_str()));
  pugi::xml_node spec =
      Child(Child(Child(req.document_element(), "Body"), "RetrievePropertiesEx"), "specSet");
  EXPECT_EQ(ChildText(Child(spec, "propSet"), "type"), "VirtualMachine");
  EXPECT_EQ(ChildText(Child(spec, "propSet"), "pathSet"), "name");
  int objects = 0;
  for (pugi::xml_node o = Child(spec, "objectSet"); o; o = NextSame(o)) {
    // Comparing by position checks the order, and the count after the loop checks that no
    // reference was left out.
    EXPECT_EQ(DecodeMoRef(Child(o, "obj")), refs[objects]);
    ++objects;
  }
  EXPECT_EQ(objects, 3);
}

TEST_F(SessionTest, FailedPageDropsTheRestOnTheServer) {
  auto session = Connect();
  ASSERT_TRUE(session);
  // Asking for hosts gets a first page whose token the server then refuses.
  PropertyFilterSpec spec;
  // An empty path list asks for all properties, which the check for <all>true</all> in the first
  // retrieval confirms.
  spec.propSet.push_back(PropertiesOf("HostSystem", {}));
  auto result = Retrieve(runtime::Context::Background(), *session, spec);
  ASSERT_FALSE(result.ok());
  // The caller gets the error of the refused page, not the outcome of the cancel that follows it.
  EXPECT_EQ(FaultType(result.error()), "InvalidProperty");

  auto seen = server_->requests();
  // Service content, login, first page, refused continuation and cancel. The cancel must name
  // token 9 from the first page, since that is the retrieval still open on the server.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_TRUE(Calls(seen[3], "ContinueRetrievePropertiesEx"));
  EXPECT_TRUE(Calls(seen[4], "CancelRetrievePropertiesEx"));
  EXPECT_NE(seen[4].body.find("<token>9</token>"), std::string::npos) << seen[4].body;
  EXPECT_NE(seen[2].body.find("<all>true</all>"), std::string::npos) << seen[2].body;
}

TEST_F(SessionTest, HttpErrorsArePlainErrors) {
  auto session = Connect();
  ASSERT_TRUE(session);
  runtime::Error err = session->Logout(runtime::Context::Background());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.As<Fault>(), nullptr);
  EXPECT_EQ(err.Text(), "Post \"" + server_->url() + "\": Logout: HTTP 404 Not Found");
}

// A system CA folder as the CA tool writes it: the certificate under its
// subject hash, which is how OpenSSL looks an issuer up.
std::string HashedFolder(const testsupport::TempDir& dir, const std::string& ca_file) {
  const std::string folder = dir.Child("certs");
  std::filesystem::create_directory(folder);
  FILE* f = std::fopen(ca_file.c_str(), "r");
  X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  // Without a certificate the folder is returned empty, and the caller's check for exactly one
  // entry then fails.
  if (!cert) return folder;
  char name[16];
  // Eight hex digits, ".0" and the final zero take 11 bytes of the 16. The number after the dot
  // tells apart certificates with the same hash; the only one here gets 0.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  std::filesystem::copy_file(ca_file, folder + "/" + name);
  return folder;
}

TEST_F(SessionTest, TrustFollowsTheTlsSettings) {
  // Any CA bundle that did not sign the test server: the system's own.
  const std::string other_cas = "/etc/ssl/certs/ca-certificates.crt";
  ASSERT_TRUE(std::ifstream(other_cas).good()) << other_cas;
  // A readable file that holds no certificate. VMWP_SOURCE_DIR must be set in the test's
  // environment.
  const std::string not_pem = std::string(std::getenv("VMWP_SOURCE_DIR")) + "/CMakeLists.txt";
  testsupport::TempDir dir("vmwp-trust");
  const std::string hashed = HashedFolder(dir, server_->ca_file());
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(hashed), {}), 1);
  struct Case {
    const char* name;
    std::string system_store;   // SSL_CERT_FILE; empty leaves libcurl's bundle
    std::string system_folder;  // SSL_CERT_DIR; empty leaves libcurl's folder
    TlsSettings tls;
    bool ok;
  };
  // The last row fails although the system store knows the test CA: a CA file that was asked for
  // but yields no certificates is an error, not something to skip.
  const Case cases[] = {
      // libcurl's bundle and folder, as a plugin without settings has them.
      {"system store does not know the test CA", "", "", {}, false},
      {"test CA file", "", "", {false, server_->ca_file()}, true},
      {"system store knows the test CA", server_->ca_file(), "", {}, true},
      // The CA file adds to the system store rather than replacing it.
      {"system store knows it, CA file does not", server_->ca_file(), "", {false, other_cas}, true},
      {"neither knows it", other_cas, "", {false, other_cas}, false},
      // The folder is read when a chain needs an issuer from it.
      {"system folder knows the test CA", other_cas, hashed, {}, true},
      {"system folder knows it, bundle is libcurl's", "", hashed, {}, true},
      {"verification off", "", "", {true, ""}, true},
      {"unreadable CA file", "", "", {false, "/nonexistent/ca.pem"}, false},
      {"CA file without certificates", server_->ca_file(), "", {false, not_pem}, false},
  };
  // An empty value removes the variable instead of setting it to an empty string, so a row does
  // not inherit the setting of the row before it.
  const auto set = [](const char* name, const std::string& value) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  };
  for (const Case& c : cases) {
    set("SSL_CERT_FILE", c.system_store);
    set("SSL_CERT_DIR", c.system_folder);
    // The environment is set before each Open and differs from row to row, so a store built for
    // one row must not be reused for another with other sources.
    auto s = Session::Open(runtime::Context::Background(), server_->url(), c.tls);
    EXPECT_EQ(s.ok(), c.ok) << c.name << ": " << (s.ok() ? "" : s.error().Text());
    if (!s.ok()) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The rest of the text differs by cause.
      EXPECT_EQ(s.error().Text().rfind("Post \"" + server_->url() + "\": ", 0), 0u);
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise see the last
  // row's values.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
}

TEST_F(SessionTest, TheTrustStoreIsReadOnceAndAgainWhenItsFileChanges) {
  // Settings left in the environment could make the system store trust the test CA and hide what
  // the file does.
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  testsupport::TempDir dir("vmwp-trust");
  const std::string ca = dir.Child("ca.pem");
  // A private copy is used because the test overwrites and removes the file.
  std::filesystem::copy_file("/etc/ssl/certs/ca-certificates.crt", ca);

  auto first = TrustStore::For(ca);
  auto again = TrustStore::For(ca);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(first->get(), again->get()) << "the same sources share one store";
  auto other = TrustStore::For("");
  ASSERT_TRUE(other.ok());
  // The empty name adds no file to the system's certificates, so these are different sources and
  // need a store of their own.
  EXPECT_NE(first->get(), other->get());

  // The file does not name the test CA: no session. Renewed with it, the
  // next session trusts the server without a restart.
  auto before = Session::Open(runtime::Context::Background(), server_->url(), {false, ca});
  EXPECT_FALSE(before.ok());
  std::filesystem::copy_file(server_->ca_file(), ca,
                             std::filesystem::copy_options::overwrite_existing);
  auto after = Session::Open(runtime::Context::Background(), server_->url(), {false, ca});
  EXPECT_TRUE(after.ok()) << after.error().Text();
  auto renewed = TrustStore::For(ca);
  ASSERT_TRUE(renewed.ok());
  // first still holds the old store, so its address cannot have been given to the new one and the
  // comparison is meaningful.
  EXPECT_NE(renewed->get(), first->get());

  std::filesystem::remove(ca);
  // A removed file is an error even though a store was built from it before.
  auto gone = TrustStore::For(ca);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().Text(), "cannot read the CA file " + ca);
}

TEST(TransportTest, UnreachableAndSlowEndpointsFailWithTheUrl) {
  auto slow = FixtureServer::Start([](const SeenRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return CannedReply{200, "", ""};
  });
  ASSERT_TRUE(slow.ok()) << slow.error().Text();
  TransportOptions quick;
  // The server waits 1500 ms and the call may take 200 ms, so the limit is reached well before any
  // answer.
  quick.call_timeout = std::chrono::milliseconds(200);
  // The server's CA file lets the handshake succeed, so the failure comes from the time limit and
  // not from the certificate.
  Transport t((*slow)->url(), TlsSettings{false, (*slow)->ca_file()}, quick);
  auto reply = t.Post(runtime::Context::Background(), "urn:vim25/7.0", "<x/>");
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().Text().find("timed out"), std::string::npos) << reply.error().Text();

  // A port nobody listens on (the server above is gone once reset).
  std::string url = (*slow)->url();
  slow->reset();
  Transport closed(url, {}, {});
  auto refused = closed.Post(runtime::Context::Background(), "urn:vim25/7.0", "<x/>");
  ASSERT_FALSE(refused.ok());
  // Only the prefix is compared, since the words after it depend on how the connection failed.
  EXPECT_EQ(refused.error().Text().rfind("Post \"" + url + "\": ", 0), 0u)
      << refused.error().Text();
}

// A server that sends nothing for longer than the low-speed time loses the
// call, unless the call is a long poll, which waits for the server.
TEST(TransportTest, SlowAnswersFailUnlessTheCallIsALongPoll) {
  auto slow = FixtureServer::Start([](const SeenRequest&) {
    // At 2.5 s the silence is well past the 1 s low-speed time set below, so an ordinary call is
    // cut off before the answer is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return CannedReply{200, "<x/>", ""};
  });
  ASSERT_TRUE(slow.ok()) << slow.error().Text();
  TransportOptions options;
  options.low_speed_time = std::chrono::seconds(1);
  Transport t((*slow)->url(), TlsSettings{false, (*slow)->ca_file()}, options);
  const BodySink ignore = [](std::string_view) { return true; };
  struct Case {
    bool long_poll;
    bool ok;
  };
  // Both calls go through the same transport, so the long poll setting has to apply per call and
  // cannot be fixed when the transport is made.
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    CallLimits limits;
    limits.long_poll = c.long_poll;
    auto reply = t.Post(runtime::Context::Background(), "urn:vim25/7.0", "<x/>", ignore, limits);
    ASSERT_EQ(reply.ok(), c.ok) << (reply.ok() ? "" : reply.error().Text());
    if (!c.ok) {
      EXPECT_NE(reply.error().Text().find("too slow"), std::string::npos) << reply.error().Text();
    }
  }
}

// What a session's users share is made once per session, by one of the
// callers that ask at the same time; a failure is not kept.
TEST(SessionSharedTest, MadeOncePerSessionByOneCaller) {
  // No transport is needed, because Shared only runs the function it is given and keeps the
  // result.
  Session session(nullptr, "7.0"), other(nullptr, "7.0");
  std::atomic<int> made{0};
  const std::function<runtime::Result<std::string>()> make = [&]() -> runtime::Result<std::string> {
    ++made;
    // The pause keeps the first caller busy while the other threads arrive, so that they really
    // meet a value still being made.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::string("catalogue");
  };
  std::vector<std::thread> callers;
  // Sized before the threads start: each thread writes its own element and the vector never moves
  // them.
  std::vector<std::shared_ptr<const std::string>> got(6);
  for (size_t i = 0; i < got.size(); ++i) {
    callers.emplace_back(
        [&, i] { got[i] = session.Shared<std::string>("perfCounter", make).value(); });
  }
  for (auto& t : callers) t.join();
  // The threads are joined, so both the count and the results are final here.
  EXPECT_EQ(made.load(), 1);
  // These are pointers, so equality means one shared object and not just equal strings.
  for (const auto& g : got) EXPECT_EQ(g, got.front());
  EXPECT_EQ(*got.front(), "catalogue");
  // The text is the same as in the first session, but the object must be another one.
  EXPECT_NE(other.Shared<std::string>("perfCounter", make).value(), got.front());
  EXPECT_EQ(made.load(), 2) << "another session makes its own";

  const std::function<runtime::Result<std::string>()> fails =
      [&]() -> runtime::Result<std::string> {
    ++made;
    return runtime::Error::New("NotAuthenticated");
  };
  EXPECT_FALSE(session.Shared<std::string>("other", fails).ok());
  EXPECT_EQ(*session.Shared<std::string>("other", make).value(), "catalogue");
  // One for the first session, one for the other, one for the failed attempt and one for the retry
  // under the same key. A kept failure would have left the count at 3.
  EXPECT_EQ(made.load(), 4);
}

}  // namespace
}  // namespace vmwp::vim
