// The walk up to the data center and the list-view frame against
// server-like answers.
#include <gtest/gtest.h>

#include "support/background.h"
#include "vim/fault.h"
#include "vim/inventory/datacenter.h"
#include "vim/inventory/fake_endpoint.h"
#include "vim/inventory/list_view.h"

namespace vmwp::vim::inventory {
namespace {

using testing::CannedReply;
using testing::FakeEndpoint;
using testing::Fixture;
using testing::Ok;
using testing::SeenRequest;

using testsupport::Bg;

// One ancestor: its reference, its parent (none when empty) and its name.
std::string Entity(const std::string& type, const std::string& id, const std::string& parent_type,
                   const std::string& parent_id, const std::string& name) {
  // Builds one <objects> element as RetrievePropertiesEx returns it. The arguments go in as they
  // are, without XML escaping, so they must not contain markup characters.
  std::string out = "<objects><obj type=\"" + type + "\">" + id + "</obj>";
  // The root folder is written with no parent property at all, not with an empty one; that is how
  // the walk can tell it has reached the top.
  if (!parent_id.empty()) {
    out += "<propSet><name>parent</name><val type=\"" + parent_type + "\">" + parent_id +
           "</val></propSet>";
  }
  out += "<propSet><name>name</name><val xsi:type=\"xsd:string\">" + name + "</val></propSet>";
  return out + "</objects>";
}

TEST(DatacenterAboveTest, WalksTheChainWhateverOrderItComesIn) {
  // The full chain is domain-c7, group-h9, group-h4, datacenter-2, group-d1. Each entity names its
  // parent by id, and the cases below combine these pieces in different orders and with different
  // gaps.
  const std::string cluster =
      Entity("ClusterComputeResource", "domain-c7", "Folder", "group-h9", "East");
  const std::string inner = Entity("Folder", "group-h9", "Folder", "group-h4", "Racks");
  const std::string host_folder =
      Entity("Folder", "group-h4", "Datacenter", "datacenter-2", "host");
  // The name carries an escaped slash, and the check at the end expects "DC%2fEast" unchanged: the
  // walk hands names on without decoding them.
  const std::string dc = Entity("Datacenter", "datacenter-2", "Folder", "group-d1", "DC%2fEast");
  // In the first case it stands before datacenter-2 in the answer, so code that took the first
  // Datacenter it met would return datacenter-1 and fail.
  const std::string outer_dc =
      Entity("Datacenter", "datacenter-1", "Folder", "group-d1", "Outer");  // not on the chain
  const std::string root = Entity("Folder", "group-d1", "", "", "Datacenters");
  struct Case {
    std::string name;
    std::string objects;
    std::string want_dc;  // empty: an error containing want_error
    std::string want_error;
  };
  // In the last case group-h9 is left out: domain-c7 points to it, so the chain breaks at the
  // first step. The answer does contain datacenter-2, yet the result must be an error, not a
  // guess.
  const Case cases[] = {
      {"two folders deep, answered root first",
       root + outer_dc + dc + host_folder + inner + cluster, "datacenter-2", ""},
      {"directly below the data center's host folder",
       Entity("ClusterComputeResource", "domain-c7", "Folder", "group-h4", "East") + host_folder +
           dc + root,
       "datacenter-2", ""},
      {"no data center on the way up",
       cluster + inner + Entity("Folder", "group-h4", "Folder", "group-d1", "host") + root, "",
       "none above it"},
      {"a gap in the chain", cluster + host_folder + dc, "", "ancestor Folder:group-h9 not in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEndpoint fake({{"RetrievePropertiesEx", [&](const SeenRequest&) {
                          return Ok("RetrievePropertiesEx",
                                    "<returnval>" + c.objects + "</returnval>");
                        }}});
    ASSERT_TRUE(fake.session());
    auto found = DatacenterAbove(Bg(), *fake.session(), {"ClusterComputeResource", "domain-c7"});
    if (c.want_dc.empty()) {
      ASSERT_FALSE(found.ok());
      EXPECT_NE(found.error().Text().find(c.want_error), std::string::npos) << found.error().Text();
      // The failing cases stop here; the number and content of the requests are checked only for
      // walks that succeed.
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error().Text();
    EXPECT_EQ(found->self, (ManagedObjectReference{"Datacenter", c.want_dc}));
    EXPECT_EQ(found->name, "DC%2fEast");
    // The whole walk is one retrieval that follows "parent" on the server.
    auto seen = fake.Requests();
    // The first recorded request comes from setting up the session, so index 1 is the retrieval. A
    // walk that asked once per ancestor would give more than two.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].body.find("<path>parent</path>"), std::string::npos) << seen[1].body;
  }
}

// Covers the four combinations of failing work and failing destroy.
TEST(WithListViewTest, TheViewGoesAwayAndTheFirstErrorWins) {
  struct Case {
    std::string name;
    bool work_fails;
    bool destroy_fails;
    std::string want_error;  // empty: success
  };
  const Case cases[] = {
      {"both succeed", false, false, ""},
      {"work fails", true, false, "work failed"},
      {"destroy fails", false, true, "ServerFaultCode"},
      {"both fail: the work's error", true, true, "work failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEndpoint fake({
        {"CreateListView",
         [](const SeenRequest&) {
           return Ok("CreateListView",
                     "<returnval type=\"ListView\">session[52]view-1</returnval>");
         }},
        {"DestroyView",
         [&](const SeenRequest&) {
           // A SOAP fault travels with HTTP status 500. Its fault code is what the "destroy fails"
           // case looks for in the error text.
           if (c.destroy_fails) return CannedReply{500, Fixture("fault_invalid_property.xml"), ""};
           return Ok("DestroyView", "");
         }},
    });
    ASSERT_TRUE(fake.session());
    ManagedObjectReference seen_view;
    runtime::Error err =
        WithListView(Bg(), *fake.session(), {{"Datastore", "datastore-1"}},
                     [&](const ManagedObjectReference& view) {
                       seen_view = view;
                       // The callback reports through its return value, and an empty Error stands
                       // for success.
                       return c.work_fails ? runtime::Error::New("work failed") : runtime::Error();
                     });
    // The id has to reach the callback whole, including the brackets of the session prefix.
    EXPECT_EQ(seen_view, (ManagedObjectReference{"ListView", "session[52]view-1"}));
    if (c.want_error.empty()) {
      EXPECT_FALSE(err) << err.Text();
    } else {
      // When both steps fail, finding "work failed" shows that the later destroy error did not
      // replace the first one.
      EXPECT_NE(err.Text().find(c.want_error), std::string::npos) << err.Text();
    }
    // Holds for each case, also when the work fails: the view is destroyed exactly once, after the
    // work, whatever the outcome.
    EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"CreateListView", "DestroyView"}));
    // Index 2 is DestroyView, since Requests() also counts the session's first request, which
    // Methods() leaves out. The body must name the view that was created.
    EXPECT_NE(fake.Requests()[2].body.find("session[52]view-1"), std::string::npos);
  }
}

}  // namespace
}  // namespace vmwp::vim::inventory
