// Streamed retrieval over the network against a server that pages: every
// object reaches the visitor in order across pages, and a caller that stops,
// or a page that breaks off, leaves the server told to drop the rest.
#include "vim/property_collector.h"

#include <gtest/gtest.h>

#include "support/background.h"
#include "vim/inventory/fake_endpoint.h"

namespace vmwp::vim {
namespace {

using testing::CannedReply;
using testing::FakeEndpoint;
using testing::Ok;
using testing::SeenRequest;
using testsupport::Bg;

// Objects vm-<from> .. vm-<to - 1>, then the token when there is one.
std::string Objects(int from, int to, const std::string& token) {
  std::string out = "<returnval>";
  for (int i = from; i < to; ++i) {
    const std::string id = std::to_string(i);
    out += "<objects><obj type=\"VirtualMachine\">vm-" + id +
           "</obj><propSet><name>name</name><val xsi:type=\"xsd:string\">guest &amp; " + id +
           "</val></propSet></objects>";
  }
  if (!token.empty()) out += "<token>" + token + "</token>";
  return out + "</returnval>";
}

std::string TokenOf(const SeenRequest& r) {
  size_t at = r.body.find("<token>");
  if (at == std::string::npos) return {};
  at += 7;
  return r.body.substr(at, r.body.find('<', at) - at);
}

TEST(RetrieveEachTest, FollowsThePagesAndStopsWhenTheCallerDoes) {
  struct Case {
    const char* name;
    int stop_at;  // the visitor fails on this object; -1 never
    bool break_second_page;
    int visited;  // at least, for a page that breaks off: its objects before the break count
    std::vector<std::string> calls;  // after the first page, with tokens
    const char* error;               // start of the call's error
  };
  const Case cases[] = {
      {"every page", -1, false, 2000, {"Continue t1", "Continue t2"}, ""},
      {"stop on the first page", 0, false, 1, {"Cancel t1"}, "enough"},
      {"stop on the second page", 1499, false, 1500, {"Continue t1", "Cancel t2"}, "enough"},
      {"second page breaks off",
       -1,
       true,
       1200,
       {"Continue t1", "Cancel t1"},
       "Post \"https://127.0.0.1"},
  };
  for (const Case& c : cases) {
    FakeEndpoint fake({
        {"RetrievePropertiesEx",
         [](const SeenRequest&) { return Ok("RetrievePropertiesEx", Objects(0, 1200, "t1")); }},
        {"ContinueRetrievePropertiesEx",
         [&c](const SeenRequest& r) {
           if (TokenOf(r) == "t2") {
             return Ok("ContinueRetrievePropertiesEx", Objects(1800, 2000, ""));
           }
           CannedReply page = Ok("ContinueRetrievePropertiesEx", Objects(1200, 1800, "t2"));
           if (c.break_second_page) page.body.resize(page.body.size() / 2);
           return page;
         }},
        {"CancelRetrievePropertiesEx",
         [](const SeenRequest&) { return Ok("CancelRetrievePropertiesEx", ""); }},
    });
    ASSERT_TRUE(fake.session()) << c.name;

    PropertyFilterSpec spec;
    spec.propSet.push_back(PropertiesOf("VirtualMachine", {"name"}));
    spec.objectSet.push_back(ObjectSpec{{"Folder", "ha-folder-root"}, false, {}});
    int visited = 0;
    bool in_order = true;
    runtime::Error err = RetrieveEach(Bg(), *fake.session(), spec, {}, [&](const ObjectContent& o) {
      in_order = in_order && o.obj.value == "vm-" + std::to_string(visited) &&
                 std::string(o.Get("name").text().get()) == "guest & " + std::to_string(visited);
      if (visited++ == c.stop_at) return runtime::Error::New("enough");
      return runtime::Error();
    });

    if (c.break_second_page) {
      EXPECT_GE(visited, c.visited) << c.name;
      EXPECT_LT(visited, 1800) << c.name;
    } else {
      EXPECT_EQ(visited, c.visited) << c.name;
    }
    EXPECT_TRUE(in_order) << c.name;
    if (*c.error == '\0') {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.Text().rfind(c.error, 0), 0u) << c.name << ": " << err.Text();
    }
    if (c.break_second_page) {
      EXPECT_NE(err.Text().find("ContinueRetrievePropertiesEx: malformed answer: "),
                std::string::npos)
          << err.Text();
    }

    std::vector<SeenRequest> seen = fake.Requests();
    std::vector<std::string> calls;
    for (size_t i = 2; i < seen.size(); ++i) {
      std::string method = testing::MethodOf(seen[i]);
      calls.push_back(method.substr(0, method.find("RetrievePropertiesEx")) + " " +
                      TokenOf(seen[i]));
    }
    EXPECT_EQ(calls, c.calls) << c.name;
    // The server is asked for pages, not for one answer of everything.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NE(
        seen[1].body.find("<maxObjects>" + std::to_string(kDefaultMaxObjects) + "</maxObjects>"),
        std::string::npos)
        << seen[1].body;
  }
}

}  // namespace
}  // namespace vmwp::vim
