// Events as the event manager writes them, and the filters sent to it.
#include "vim/events/event.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "json/time.h"
#include "vim/events/filter.h"

namespace vmwp::vim::events {
namespace {

// The class name comes from an attribute of the root element and the other values from its
// children. The datacenter, host and vm parts each nest an element of their own name inside, which
// holds the reference, so name and reference are read from two levels.
TEST(EventTest, DecodesTheTypeAndTheBaseFields) {
  // A ReadNextEvents answer: xsi:type names the event class.
  const char* text = R"(
<returnval xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="VmPoweredOnEvent">
  <key>4711</key><chainId>4709</chainId>
  <createdTime>2024-03-01T10:15:30.123456Z</createdTime><userName>VSPHERE.LOCAL\admin</userName>
  <datacenter><name>DC0</name><datacenter type="Datacenter">datacenter-2</datacenter></datacenter>
  <computeResource><name>C0</name>
    <computeResource type="ClusterComputeResource">domain-c7</computeResource></computeResource>
  <host><name>esx-1</name><host type="HostSystem">host-21</host></host>
  <vm><name>web &amp; db</name><vm type="VirtualMachine">vm-42</vm></vm>
  <fullFormattedMessage>web &amp; db on esx-1 in DC0 is powered on</fullFormattedMessage>
  <template>false</template>
</returnval>)";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text));
  auto e = types::Decode<Event>(doc.document_element());
  ASSERT_TRUE(e.ok()) << e.error().Text();
  EXPECT_EQ(e->type, "VmPoweredOnEvent");
  EXPECT_EQ(e->key, 4711);
  EXPECT_EQ(e->chainId, 4709);
  // Formatting the decoded time again shows that all six fractional digits survive the decoding.
  EXPECT_EQ(json::FormatRFC3339(e->createdTime), "2024-03-01T10:15:30.123456Z");
  EXPECT_EQ(e->userName, "VSPHERE.LOCAL\\admin");
  // These parts are optional in an event, so their presence is asserted before the lines below
  // dereference them.
  ASSERT_TRUE(e->vm && e->host && e->datacenter && e->computeResource);
  EXPECT_EQ(e->vm->name, "web & db");
  EXPECT_EQ(e->vm->ref, (ManagedObjectReference{"VirtualMachine", "vm-42"}));
  EXPECT_EQ(e->host->ref, (ManagedObjectReference{"HostSystem", "host-21"}));
  EXPECT_EQ(e->computeResource->ref.type, "ClusterComputeResource");
  EXPECT_EQ(e->datacenter->name, "DC0");
  // The answer has no ds element, which must leave the field absent and not filled with an empty
  // name.
  EXPECT_FALSE(e->ds);
  EXPECT_EQ(e->fullFormattedMessage, "web & db on esx-1 in DC0 is powered on");
}

// A time that cannot be parsed fails the whole decode and is not left at a default. The error has
// to name the element, so that the bad field can be found from the text alone.
TEST(EventTest, MalformedCreatedTimeFails) {
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string("<returnval><key>1</key><createdTime>soon</createdTime></returnval>"));
  auto e = types::Decode<Event>(doc.document_element());
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.error().Text().find("createdTime"), std::string::npos) << e.error().Text();
}

// The output is compared as exact text, because element order matters here: entity, time,
// eventTypeId, maxCount. Parts that were not set must leave no element behind.
TEST(EventFilterSpecTest, WritesTheGivenPartsInSchemaOrder) {
  auto begin = json::ParseRFC3339("2024-03-01T10:00:00Z");
  // The half second checks that a fraction is written as .5 without padding, while the whole
  // second of the begin time gets no fraction.
  auto end = json::ParseRFC3339("2024-03-01T10:20:00.5Z");
  ASSERT_TRUE(begin.ok() && end.ok());
  struct Case {
    const char* name;
    EventFilterSpec spec;
    std::string xml;
  };
  // The entity filter is the base and only the time part is taken from the second filter, so the
  // entity stays set. Time is assigned after the entity but the writer's order does not depend on
  // that.
  EventFilterSpec both = EntityFilter({"HostSystem", "host-21"});
  both.time = TimeFilter(begin->Point(), end->Point()).time;
  both.eventTypeId = {"VmPoweredOnEvent"};
  both.maxCount = 1;
  const Case cases[] = {
      {"time window", TimeFilter(begin->Point(), end->Point()),
       "<filter><time><beginTime>2024-03-01T10:00:00Z</beginTime>"
       "<endTime>2024-03-01T10:20:00.5Z</endTime></time></filter>"},
      {"entity and below", EntityFilter({"HostSystem", "host-21"}),
       "<filter><entity><entity type=\"HostSystem\">host-21</entity>"
       "<recursion>all</recursion></entity></filter>"},
      {"everything", both,
       "<filter><entity><entity type=\"HostSystem\">host-21</entity>"
       "<recursion>all</recursion></entity><time><beginTime>2024-03-01T10:00:00Z</beginTime>"
       "<endTime>2024-03-01T10:20:00.5Z</endTime></time>"
       "<eventTypeId>VmPoweredOnEvent</eventTypeId><maxCount>1</maxCount></filter>"},
  };
  for (const Case& c : cases) {
    std::string out;
    SoapWriter w(&out);
    WriteEventFilterSpec(w, "filter", c.spec);
    EXPECT_EQ(out, c.xml) << c.name;
  }
}

}  // namespace
}  // namespace vmwp::vim::events
