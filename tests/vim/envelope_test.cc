/*
 * Checks the XML text of requests, first the escaping alone against literal strings, then a whole
 * request. The request is parsed back with pugixml and read through the lookup helpers, so a wrong
 * escape or nesting shows as a failed parse or a changed value.
 */
#include "vim/envelope.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>

#include "vim/xml.h"

namespace vmwp::vim {
namespace {

TEST(EnvelopeTest, EscapesEveryMarkupCharacter) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A carriage return is written as a character reference because an XML parser turns a bare one
  // into a newline. The explicit length of 10 keeps the NUL inside the string: 4 + 1 + 3 + 1 + 1
  // bytes, of which the two control characters are dropped.
  const Case cases[] = {
      {"plain", "plain"},
      {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {R"("q" 'a')", "&quot;q&quot; &apos;a&apos;"},
      {"tab\tnl\ncr\r", "tab\tnl\ncr&#13;"},
      {std::string("bell\x07nul\0!", 10), "bellnul!"},
      {"p@ss:w/rd€", "p@ss:w/rd€"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendEscaped(&out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(EnvelopeTest, RequestRoundTripsThroughAnXmlParser) {
  // The five escaped characters and the sequence ]]>, which XML forbids in plain text, have to
  // come back unchanged.
  const std::string password = "<p&ss\"'>@:/ ]]>";
  std::string xml = BuildRequest("Login", {"SessionManager", "ha-sessionmgr"}, [&](SoapWriter& w) {
    w.Text("userName", "root");
    w.Text("password", password);
    w.Open("selectSet", "TraversalSpec");
    w.Bool("skip", false);
    w.Int("maxObjects", 250);
    w.Close("selectSet");
  });
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
  pugi::xml_node env = doc.document_element();
  EXPECT_EQ(LocalName(env), "Envelope");
  pugi::xml_node login = Child(Child(env, "Body"), "Login");
  ASSERT_TRUE(login) << xml;
  EXPECT_EQ(NamespaceOf(login, ""), "urn:vim25");
  // _this leads, then the parameters in the order written.
  pugi::xml_node first = login.first_child();
  EXPECT_STREQ(first.name(), "_this");
  EXPECT_STREQ(first.attribute("type").value(), "SessionManager");
  EXPECT_STREQ(first.text().get(), "ha-sessionmgr");
  EXPECT_STREQ(first.next_sibling().name(), "userName");
  EXPECT_EQ(ChildText(login, "password"), password);
  pugi::xml_node sel = Child(login, "selectSet");
  EXPECT_EQ(XsiType(sel), "TraversalSpec");
  EXPECT_EQ(ChildText(sel, "skip"), "false");
  EXPECT_EQ(ChildText(sel, "maxObjects"), "250");
}

}  // namespace
}  // namespace vmwp::vim
