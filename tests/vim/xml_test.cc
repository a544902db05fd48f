#include "vim/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "vim/moref.h"

namespace vmwp::vim {
namespace {

// The name becomes the suffix of the generated test, so it must be unique and hold only letters
// and digits. An empty type means that the lookup must find nothing.
struct XsiCase {
  const char* name;
  const char* xml;
  const char* type;
};

class XsiTypeTest : public testing::TestWithParam<XsiCase> {};

// Real servers bind xsi on the envelope; property values from vcsim bind a
// long prefix locally; an unrelated prefix that happens to be called xsi must
// not count.
const XsiCase kXsiCases[] = {
    {"EnvelopePrefix",
     R"(<e xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><v xsi:type="HostListSummary"/></e>)",
     "HostListSummary"},
    {"LocalLongPrefix",
     R"(<e><v xmlns:XMLSchema-instance="http://www.w3.org/2001/XMLSchema-instance" XMLSchema-instance:type="ArrayOfManagedObjectReference"/></e>)",
     "ArrayOfManagedObjectReference"},
    {"QualifiedValue",
     R"(<e xmlns:i="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema"><v i:type="xsd:string"/></e>)",
     "string"},
    {"InnerRebindingWins",
     R"(<e xmlns:xsi="urn:other"><v xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="A"/></e>)",
     "A"},
    {"WrongNamespace", R"(<e xmlns:xsi="urn:other"><v xsi:type="A"/></e>)", ""},
    {"Undeclared", R"(<e><v xsi:type="A"/></e>)", ""},
    {"NoAttribute", R"(<e xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><v type="A"/></e>)",
     ""},
};

TEST_P(XsiTypeTest, ResolvesByNamespace) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(GetParam().xml));
  pugi::xml_node v = doc.child("e").child("v");
  // A case whose document lacks e/v stops here, so a null node cannot pass as an empty type.
  ASSERT_TRUE(v);
  EXPECT_EQ(XsiType(v), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Cases, XsiTypeTest, testing::ValuesIn(kXsiCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlTest, NilAndLocalNames) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <soapenv:Body><r><a>1</a><b xsi:nil="true"/><a>2</a><c/><a>3</a></r></soapenv:Body></soapenv:Envelope>)"));
  pugi::xml_node body = Child(doc.first_child(), "Body");
  ASSERT_TRUE(body);
  EXPECT_EQ(LocalName(body), "Body");
  EXPECT_EQ(NamespaceOf(body, "soapenv"), "http://schemas.xmlsoap.org/soap/envelope/");
  // The empty prefix asks for the default namespace, which this envelope does not declare.
  EXPECT_EQ(NamespaceOf(body, ""), "");
  pugi::xml_node r = Child(body, "r");
  EXPECT_TRUE(XsiNil(Child(r, "b")));
  // An element without content is not nil; only the attribute makes it so.
  EXPECT_FALSE(XsiNil(Child(r, "c")));
  std::string seen;
  // The a elements are separated by b and c, so 123 shows that other names are stepped over and
  // that document order is kept.
  for (pugi::xml_node a = Child(r, "a"); a; a = NextSame(a)) seen += a.text().get();
  EXPECT_EQ(seen, "123");
  EXPECT_EQ(ChildText(r, "missing"), "");
}

// An element's local name is what follows its last colon, as LocalPart
// cuts a qualified name.
TEST(XmlTest, LocalNameIsThePartAfterTheLastColon) {
  const struct {
    const char* name;
    std::string_view local;
  } cases[] = {{"a", "a"},     {"vim25:HostSystem", "HostSystem"},
               {"a:b:c", "c"}, {":a", "a"},
               {"a:", ""},     {"", ""}};
  pugi::xml_document doc;
  for (const auto& c : cases) {
    pugi::xml_node node = doc.append_child(c.name);
    EXPECT_EQ(LocalName(node), c.local) << c.name;
    EXPECT_EQ(LocalName(node), LocalPart(c.name)) << c.name;
  }
  EXPECT_EQ(LocalName(pugi::xml_node()), "");
}

TEST(MoRefTest, DecodesTypeAndValue) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(R"(<obj type="HostSystem">host-12</obj>)"));
  ManagedObjectReference ref = DecodeMoRef(doc.first_child());
  EXPECT_EQ(ref, (ManagedObjectReference{"HostSystem", "host-12"}));
  EXPECT_EQ(ToString(ref), "HostSystem:host-12");
  EXPECT_TRUE(DecodeMoRef(pugi::xml_node()).empty());
}

}  // namespace
}  // namespace vmwp::vim
