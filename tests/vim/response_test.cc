/*
 * Feeds hand-built HTTP replies to ParseResponse and checks whether a decoded answer or an error
 * comes out. A SOAP fault in the body has to become a Fault that callers can find with As, while
 * the other failures tried here stay plain errors that name the URL and the call. The last test
 * passes a good answer on to DecodeServiceContent. Whole error texts are compared, so rewording a
 * message means changing the tables too.
 */
#include "vim/response.h"

#include <gtest/gtest.h>

#include "fixture_server.h"
#include "vim/fault.h"
#include "vim/service_content.h"

namespace vmwp::vim {
namespace {

using testing::Fixture;

constexpr const char* kUrl = "https://h/sdk";

TEST(ResponseTest, FaultsBecomeFaultErrors) {
  struct Case {
    const char* fixture;
    int status;
    const char* type;
    const char* text;
  };
  const Case cases[] = {
      {"fault_not_authenticated.xml", 500, "NotAuthenticated",
       "ServerFaultCode: The session is not authenticated."},
      // The simulator leaves the text empty; callers still find the phrase.
      {"fault_not_authenticated_empty.xml", 500, "NotAuthenticated",
       "ServerFaultCode: The session is not authenticated."},
      {"fault_invalid_login.xml", 500, "InvalidLogin",
       "ServerFaultCode: Cannot complete login due to an incorrect user name or password."},
      // Another prefix for the schema instance namespace; no text.
      {"fault_invalid_property.xml", 500, "InvalidProperty", "ServerFaultCode: InvalidProperty"},
      // A fault is a fault whatever the status.
      {"fault_invalid_login.xml", 200, "InvalidLogin",
       "ServerFaultCode: Cannot complete login due to an incorrect user name or password."},
  };
  for (const Case& c : cases) {
    // The reason phrase is left empty, so the expected type and text can come only from the body.
    auto r = ParseResponse("Login", kUrl, HttpReply{c.status, "", Fixture(c.fixture)});
    ASSERT_FALSE(r.ok()) << c.fixture;
    const Fault* f = r.error().As<Fault>();
    // Text is printed here because a null Fault means the reply was taken for a plain error, and
    // the text shows which one.
    ASSERT_NE(f, nullptr) << c.fixture << ": " << r.error().Text();
    EXPECT_EQ(f->type(), c.type) << c.fixture;
    EXPECT_EQ(r.error().Text(), c.text) << c.fixture;
    // Checked in both directions: true for the two NotAuthenticated rows, including the one
    // without text, and false for the login and property faults.
    EXPECT_EQ(IsNotAuthenticated(r.error()), std::string(c.type) == "NotAuthenticated");
  }
}

TEST(ResponseTest, OtherFailuresArePlainErrors) {
  struct Case {
    HttpReply reply;
    const char* text;
  };
  // An empty reason phrase ends the text at "HTTP 500" with no trailing space. Offset 8 in
  // "<a><b></a>" is the name in the closing tag, where a was found although b is still open. The
  // last row is well-formed but answers another call, so a 200 status alone is not enough.
  const Case cases[] = {
      {{503, "Service Unavailable", "<html>busy</html>"},
       "Post \"https://h/sdk\": RetrieveServiceContent: HTTP 503 Service Unavailable"},
      {{500, "", "not xml"}, "Post \"https://h/sdk\": RetrieveServiceContent: HTTP 500"},
      {{200, "OK", "<a><b></a>"},
       "Post \"https://h/sdk\": RetrieveServiceContent: malformed answer: Start-end tags "
       "mismatch at offset 8"},
      {{200, "OK",
        R"(<Envelope xmlns="http://schemas.xmlsoap.org/soap/envelope/"><Body><LoginResponse/></Body></Envelope>)"},
       "Post \"https://h/sdk\": RetrieveServiceContent: answer has no "
       "<RetrieveServiceContentResponse>"},
  };
  for (const Case& c : cases) {
    auto r = ParseResponse("RetrieveServiceContent", kUrl, c.reply);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().As<Fault>(), nullptr);
    EXPECT_EQ(r.error().Text(), c.text);
  }
}

TEST(ResponseTest, DecodesServiceContentOfAHost) {
  auto r = ParseResponse("RetrieveServiceContent", kUrl,
                         HttpReply{200, "OK", Fixture("service_content_esx.xml")});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  ServiceContent sc = DecodeServiceContent(r->returnval());
  // Type and value are both compared, since a reference needs the two together to name an object.
  EXPECT_EQ(sc.rootFolder, (ManagedObjectReference{"Folder", "ha-folder-root"}));
  EXPECT_EQ(sc.propertyCollector.value, "ha-property-collector");
  EXPECT_EQ(sc.sessionManager.value, "ha-sessionmgr");
  EXPECT_EQ(sc.perfManager, (ManagedObjectReference{"PerformanceManager", "ha-perfmgr"}));
  EXPECT_EQ(sc.accountManager.type, "HostLocalAccountManager");
  EXPECT_TRUE(sc.customFieldsManager.empty());  // hosts have none
  EXPECT_EQ(sc.about.name, "VMware ESXi");
  EXPECT_EQ(sc.about.apiType, "HostAgent");
  EXPECT_EQ(sc.about.apiVersion, "7.0.3.0");
  EXPECT_EQ(sc.about.build, "21313628");
  EXPECT_EQ(sc.about.licenseProductVersion, "7.0");
  EXPECT_FALSE(sc.IsVCenter());
}

}  // namespace
}  // namespace vmwp::vim
