/*
 * Decodes stored property collector answers with ParseResponse and AppendObjects, then checks the
 * resulting objects, their property nodes and the errors made from missing properties. The nodes
 * point into parsed documents that the result has to keep alive, which is why the response may go
 * away first.
 */
#include "vim/retrieve_result.h"

#include <gtest/gtest.h>

#include "fixture_server.h"
#include "vim/fault.h"
#include "vim/xml.h"

namespace vmwp::vim {
namespace {

RetrieveResult Decode(const std::string& fixture) {
  auto r = ParseResponse("RetrievePropertiesEx", "https://h/sdk",
                         HttpReply{200, "OK", testing::Fixture(fixture)});
  // EXPECT is used because ASSERT needs a function returning void. After a failure the result
  // stays empty, and the callers' size check then ends the test.
  EXPECT_TRUE(r.ok()) << r.error().Text();
  RetrieveResult out;
  if (r.ok()) AppendObjects(r->returnval(), r->doc, &out);
  return out;
}

TEST(RetrieveResultTest, ValuesKeepTheirTypesAndOutliveTheResponse) {
  RetrieveResult result = Decode("missing_set.xml");
  RetrieveResult moved = std::move(result);  // nodes live in the shared document
  ASSERT_EQ(moved.objects.size(), 3u);
  EXPECT_TRUE(moved.token.empty());
  const ObjectContent& host = moved.objects[0];
  EXPECT_EQ(host.obj, (ManagedObjectReference{"HostSystem", "host-21"}));
  ASSERT_EQ(host.propSet.size(), 2u);
  EXPECT_EQ(host.propSet[0].name, "name");
  EXPECT_EQ(XsiType(host.Get("name")), "string");
  EXPECT_STREQ(host.Get("name").text().get(), "esx-01.lab & co");
  pugi::xml_node vms = host.Get("vm");
  EXPECT_EQ(XsiType(vms), "ArrayOfManagedObjectReference");
  std::vector<std::string> ids;
  for (pugi::xml_node r = Child(vms, "ManagedObjectReference"); r; r = NextSame(r)) {
    ids.push_back(DecodeMoRef(r).value);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"vm-57", "vm-60"}));
  // A property the server did not send gives an empty node, which tests as false.
  EXPECT_FALSE(host.Get("summary"));
}

TEST(RetrieveResultTest, MissingSetEntriesBecomeErrors) {
  RetrieveResult result = Decode("missing_set.xml");
  ASSERT_EQ(result.objects.size(), 3u);

  runtime::Error first = MissingError(result.objects[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Text(), "HostSystem:host-21 property \"summary.bogus\": InvalidProperty");
  EXPECT_EQ(FaultType(first), "InvalidProperty");

  // An object with nothing missing gives an empty error, which also tests as false.
  EXPECT_FALSE(MissingError(result.objects[1]));

  runtime::Error denied = MissingError(result.objects[2]);
  EXPECT_TRUE(IsNotAuthenticated(denied));
  EXPECT_NE(denied.Text().find("The session is not authenticated"), std::string::npos)
      << denied.Text();

  // Given the whole result, MissingError reports the first failing object, so the denied third one
  // does not show here.
  EXPECT_EQ(MissingError(result).Text(), first.Text());
}

TEST(RetrieveResultTest, EmptyAnswerAddsNothing) {
  RetrieveResult out;
  // The old token must be cleared even when there is nothing to append, or a caller would take it
  // for another page.
  out.token = "stale";
  AppendObjects(pugi::xml_node(), nullptr, &out);
  EXPECT_TRUE(out.objects.empty());
  EXPECT_TRUE(out.docs.empty());
  EXPECT_TRUE(out.token.empty());
}

}  // namespace
}  // namespace vmwp::vim
