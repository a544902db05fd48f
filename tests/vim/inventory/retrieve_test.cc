// Typed batched retrieval against server-like answers: paging, reference
// order, the faults that matter and the ones that only blank a property.
#include "vim/inventory/retrieve.h"

#include <gtest/gtest.h>

#include "support/background.h"
#include "vim/fault.h"
#include "vim/inventory/cluster.h"
#include "vim/inventory/fake_endpoint.h"
#include "vim/inventory/networks.h"
#include "vim/types/datastore.h"

namespace vmwp::vim::inventory {
namespace {

using testing::Answer;
using testing::CannedReply;
using testing::FakeEndpoint;
using testing::Fixture;
using testing::Ok;
using testing::SeenRequest;

using testsupport::Bg;

// The prefix differs from the xsi that Answer declares but is bound to the same namespace, so the
// type attribute can only be found by resolving the namespace, not by looking for a fixed prefix.
// The blanks at both ends let the text be placed between an element name and the next attribute.
constexpr char kNs[] = R"( xmlns:XMLSchema-instance="http://www.w3.org/2001/XMLSchema-instance" )";

// Builds one property of an object as the property collector returns it, with the value's type as
// an attribute. The inner text is inserted as it is, so it may hold child elements, and a caller
// has to escape plain text itself.
std::string Prop(const std::string& name, const std::string& type, const std::string& inner) {
  return "<propSet><name>" + name + "</name><val" + kNs + "XMLSchema-instance:type=\"" + type +
         "\">" + inner + "</val></propSet>";
}

// Empty props are allowed and give an object that is in the answer but has no properties.
std::string Object(const std::string& type, const std::string& id, const std::string& props) {
  return "<objects><obj type=\"" + type + "\">" + id + "</obj>" + props + "</objects>";
}

// A production cluster as vCenter 7 writes it: HA with host monitoring, DRS
// fully automated, DPM off, an EVC key with a trailing blank.
std::string East() {
  // The parent is written by hand because a reference value carries a plain type attribute with
  // the kind of object, where Prop would write the namespaced one. The DRS settings stand in both
  // configuration and configurationEx, while the DPM record is only in configurationEx.
  return Object(
      "ClusterComputeResource", "domain-c7",
      Prop("name", "xsd:string", "East") +
          "<propSet><name>parent</name><val type=\"Folder\">group-h4</val></propSet>" +
          Prop("summary", "ClusterComputeResourceSummary",
               "<totalCpu>95760</totalCpu><totalMemory>412216291328</totalMemory>"
               "<numCpuCores>40</numCpuCores><numCpuThreads>80</numCpuThreads>"
               "<effectiveCpu>83680</effectiveCpu><effectiveMemory>370563</effectiveMemory>"
               "<numHosts>3</numHosts><numEffectiveHosts>2</numEffectiveHosts>"
               "<overallStatus>yellow</overallStatus><currentFailoverLevel>1</currentFailoverLevel>"
               "<admissionControlInfo XMLSchema-instance:type="
               "\"ClusterFailoverResourcesAdmissionControlInfo\"><"
               "currentCpuFailoverResourcesPercent>"
               "66</currentCpuFailoverResourcesPercent></admissionControlInfo>"
               "<numVmotions>12</numVmotions><currentEVCModeKey>intel-broadwell "
               "</currentEVCModeKey>") +
          Prop("configuration", "ClusterConfigInfo",
               "<dasConfig><enabled>true</enabled><vmMonitoring>vmMonitoringDisabled</vmMonitoring>"
               "<hostMonitoring>enabled</hostMonitoring><failoverLevel>1</failoverLevel>"
               "<admissionControlEnabled>true</admissionControlEnabled></dasConfig>"
               "<drsConfig><enabled>true</enabled><defaultVmBehavior>fullyAutomated"
               "</defaultVmBehavior><vmotionRate>3</vmotionRate></drsConfig>") +
          Prop("configurationEx", "ClusterConfigInfoEx",
               "<vmSwapPlacement>vmDirectory</vmSwapPlacement><dasConfig><enabled>true</enabled>"
               "</dasConfig><drsConfig><enabled>true</enabled><enableVmBehaviorOverrides>true"
               "</enableVmBehaviorOverrides><defaultVmBehavior>fullyAutomated</defaultVmBehavior>"
               "<vmotionRate>3</vmotionRate></drsConfig><dpmConfigInfo><enabled>false</enabled>"
               "<defaultDpmBehavior>manual</defaultDpmBehavior><hostPowerActionRate>3"
               "</hostPowerActionRate></dpmConfigInfo>") +
          Prop("host", "ArrayOfManagedObjectReference",
               "<ManagedObjectReference type=\"HostSystem\">host-10</ManagedObjectReference>"
               "<ManagedObjectReference type=\"HostSystem\">host-11</ManagedObjectReference>"));
}

// A cluster that was never configured: no enabled flags, no DPM record.
std::string West() {
  // The empty dasConfig and drsConfig elements are present on purpose: the records must decode as
  // present while the fields in them stay absent. Parent and host are left out altogether.
  return Object("ClusterComputeResource", "domain-c9",
                Prop("name", "xsd:string", "West") +
                    Prop("configuration", "ClusterConfigInfo", "<dasConfig/><drsConfig/>") +
                    Prop("configurationEx", "ClusterConfigInfoEx", "<dasConfig/><drsConfig/>") +
                    Prop("summary", "ClusterComputeResourceSummary",
                         "<numHosts>0</numHosts><numVmotions>0</numVmotions>"));
}

// The server sends West on the first page and East on the second, while the references ask for
// East first. A result that merely joined the pages would therefore come out in the wrong order.
TEST(RetrieveObjectsTest, ClustersFromTwoPagesComeInReferenceOrder) {
  FakeEndpoint fake({
      {"RetrievePropertiesEx",
       [](const SeenRequest&) {
         // The token in this page is what makes the client ask for another one. The second page
         // has none, which ends the retrieval after two calls.
         return Ok("RetrievePropertiesEx",
                   "<returnval><token>t1</token>" + West() + "</returnval>");
       }},
      {"ContinueRetrievePropertiesEx",
       [](const SeenRequest& r) {
         // The token of the first page has to be sent back unchanged, as it tells the server which
         // retrieval to continue.
         EXPECT_NE(r.body.find("<token>t1</token>"), std::string::npos);
         return Ok("ContinueRetrievePropertiesEx", "<returnval>" + East() + "</returnval>");
       }},
  });
  ASSERT_TRUE(fake.session());
  const std::vector<ManagedObjectReference> refs = {{"ClusterComputeResource", "domain-c7"},
                                                    {"ClusterComputeResource", "domain-c9"}};
  auto clusters = Clusters(Bg(), *fake.session(), refs);
  ASSERT_TRUE(clusters.ok()) << clusters.error().Text();
  ASSERT_EQ(clusters->size(), 2u);

  const ClusterComputeResource& east = (*clusters)[0];
  EXPECT_EQ(east.self, refs[0]);
  EXPECT_EQ(east.name, "East");
  EXPECT_EQ(east.parent, (ManagedObjectReference{"Folder", "group-h4"}));
  ASSERT_TRUE(east.summary && east.configuration && east.configurationEx);
  EXPECT_EQ(east.summary->type, "ClusterComputeResourceSummary");
  // This value needs about 39 bits, so it would be cut if the field were read into 32.
  EXPECT_EQ(east.summary->totalMemory, 412216291328);
  EXPECT_EQ(east.summary->effectiveMemory, 370563);
  EXPECT_EQ(east.summary->numHosts, 3);
  EXPECT_EQ(east.summary->numEffectiveHosts, 2);
  EXPECT_EQ(east.summary->numVmotions, 12);
  // The trailing blank is kept as the server sent it. Trimming is not done while decoding, so code
  // that compares the key has to expect the blank.
  EXPECT_EQ(east.summary->currentEVCModeKey, "intel-broadwell ");
  ASSERT_TRUE(east.configuration->dasConfig);
  // The flag is an optional, so comparing it with true fails for an absent value as well as for
  // false.
  EXPECT_EQ(east.configuration->dasConfig->enabled, true);
  EXPECT_EQ(east.configuration->dasConfig->hostMonitoring, "enabled");
  EXPECT_EQ(east.configuration->dasConfig->vmMonitoring, "vmMonitoringDisabled");
  EXPECT_EQ(east.configuration->dasConfig->failoverLevel, 1);
  // Both are asserted together because the checks below dereference them. Unlike the base record,
  // the extended one must also keep its own type name.
  ASSERT_TRUE(east.configurationEx->drsConfig && east.configurationEx->dpmConfigInfo);
  EXPECT_EQ(east.configurationEx->type, "ClusterConfigInfoEx");
  EXPECT_EQ(east.configurationEx->drsConfig->enabled, true);
  EXPECT_EQ(east.configurationEx->drsConfig->defaultVmBehavior, "fullyAutomated");
  EXPECT_EQ(east.configurationEx->drsConfig->vmotionRate, 3);
  // An explicit false is a different answer from no record at all, which is what West gives for
  // the same field below.
  EXPECT_EQ(east.configurationEx->dpmConfigInfo->enabled, false);
  ASSERT_TRUE(east.host);
  // The list holds the two references that were sent, although numHosts in the summary says 3. The
  // two come from separate properties and neither is derived from the other.
  EXPECT_EQ(east.host->size(), 2u);

  const ClusterComputeResource& west = (*clusters)[1];
  // The record is there but its flag is not: an empty element must not be read as disabled. The
  // same distinction holds one level up, where a missing DPM record and a missing host property
  // stay absent instead of becoming empty values.
  ASSERT_TRUE(west.configuration && west.configuration->dasConfig);
  EXPECT_FALSE(west.configuration->dasConfig->enabled.has_value());
  ASSERT_TRUE(west.configurationEx);
  EXPECT_FALSE(west.configurationEx->dpmConfigInfo.has_value());
  EXPECT_FALSE(west.host.has_value());

  // Both clusters in one retrieval, whatever the paging.
  EXPECT_EQ(fake.Methods(),
            (std::vector<std::string>{"RetrievePropertiesEx", "ContinueRetrievePropertiesEx"}));
}

// A missingSet entry says why the server left out one property. One kind means that the session is
// no longer valid and must fail the call, another only that this property may not be read. The
// cases also cover answers that lack an object or hold a value that does not parse.
TEST(RetrieveObjectsTest, FaultsThatFailAndFaultsThatBlankAProperty) {
  // The localized message is empty here, yet the case below expects a readable sentence, so the
  // error text cannot come from this answer alone and has to be supplied for the fault type.
  const std::string not_authenticated =
      "<missingSet><path>summary</path><fault><fault" + std::string(kNs) +
      "XMLSchema-instance:type=\"NotAuthenticated\"><object type=\"Folder\">group-d1</object>"
      "<privilegeId>System.View</privilegeId></fault><localizedMessage></localizedMessage>"
      "</fault></missingSet>";
  // This has the same shape as the fault above and differs in its type and contents, so the type
  // is what decides between failing the call and leaving the property absent.
  const std::string no_permission =
      "<missingSet><path>summary</path><fault><fault" + std::string(kNs) +
      "XMLSchema-instance:type=\"NoPermission\"><object type=\"Network\">network-1</object>"
      "<privilegeId>System.Read</privilegeId></fault><localizedMessage>Permission to perform "
      "this operation was denied.</localizedMessage></fault></missingSet>";
  const std::string named = Prop("name", "xsd:string", "VM Network");
  struct Case {
    std::string name;
    std::string objects;     // answer for network-1 then network-2
    std::string want_error;  // empty: success
    bool not_authenticated = false;
  };
  // A case without the last value expects an error that is not an authentication one, or no error.
  // In the first case network-2 is sent before network-1, and the checks below still want
  // network-1 first. The malformed case expects the text to lead from the object through the
  // property and the field to the bad value.
  const Case cases[] = {
      {"answered in the server's order",
       Object("Network", "network-2", named) + Object("Network", "network-1", named), ""},
      {"a property denied stays absent",
       Object("Network", "network-1", named + no_permission) + Object("Network", "network-2", ""),
       ""},
      {"a reference left out is named", Object("Network", "network-2", named),
       "Network:network-1: not in the answer"},
      {"an expired session fails the whole retrieval",
       Object("Network", "network-1", not_authenticated) + Object("Network", "network-2", named),
       "The session is not authenticated.", true},
      {"a malformed value names its object and property",
       Object("Network", "network-1",
              Prop("summary", "Network", "<name>x</name><accessible>maybe</accessible>")) +
           Object("Network", "network-2", named),
       "Network:network-1 property \"summary\": accessible: invalid boolean \"maybe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server and session, so no state carries over from a failed one. The
    // handler refers to c, which outlives the endpoint because both belong to the same pass of the
    // loop.
    FakeEndpoint fake({{"RetrievePropertiesEx", [&](const SeenRequest&) {
                          return Ok("RetrievePropertiesEx",
                                    "<returnval>" + c.objects + "</returnval>");
                        }}});
    ASSERT_TRUE(fake.session());
    auto networks =
        Networks(Bg(), *fake.session(), {{"Network", "network-1"}, {"Network", "network-2"}});
    if (!c.want_error.empty()) {
      ASSERT_FALSE(networks.ok());
      // Only part of the text is compared, so words that the call puts around the error do not
      // matter.
      EXPECT_NE(networks.error().Text().find(c.want_error), std::string::npos)
          << networks.error().Text();
      // Checked for every failing case: callers that log in again on this kind of error must not
      // do so for a missing object or a malformed value.
      EXPECT_EQ(IsNotAuthenticated(networks.error()), c.not_authenticated);
      continue;
    }
    ASSERT_TRUE(networks.ok()) << networks.error().Text();
    ASSERT_EQ(networks->size(), 2u);
    EXPECT_EQ((*networks)[0].self.value, "network-1");
    EXPECT_EQ((*networks)[1].self.value, "network-2");
    // No successful case delivers a summary for network-1: it was either not sent or denied. Both
    // look alike to the caller, an absent property and no error.
    EXPECT_FALSE((*networks)[0].summary.has_value());
  }
}

// The input mixes port groups with references of other kinds, as the network list of a host can.
// Only the two port groups may be asked for and returned, in the order they were given.
TEST(RetrieveObjectsTest, PortgroupsAreAskedForAloneWithTheirTags) {
  // The first port group has every property the test reads. The second leaves out the uplink flag
  // and the key property and sends an array of tags with nothing in it, which is different from
  // sending no tag property.
  const std::string portgroups =
      Object(
          "DistributedVirtualPortgroup", "dvportgroup-21",
          Prop("key", "xsd:string", "dvportgroup-21") +
              Prop("config", "DVPortgroupConfigInfo",
                   "<key>dvportgroup-21</key><name>DSwitch-DVUplinks-20</name><numPorts>8"
                   "</numPorts><distributedVirtualSwitch type=\"VmwareDistributedVirtualSwitch\">"
                   "dvs-20</distributedVirtualSwitch><type>earlyBinding</type><uplink>true"
                   "</uplink>") +
              Prop("tag", "ArrayOfTag", "<Tag><key>SYSTEM/DVS.UPLINKPG</key></Tag>")) +
      Object("DistributedVirtualPortgroup", "dvportgroup-22",
             Prop("config", "DVPortgroupConfigInfo",
                  "<key>dvportgroup-22</key><name>prod-vlan10</name><numPorts>128</numPorts>"
                  "<type>earlyBinding</type>") +
                 Prop("tag", "ArrayOfTag", ""));
  FakeEndpoint fake({{"RetrievePropertiesEx", [&](const SeenRequest&) {
                        return Ok("RetrievePropertiesEx",
                                  "<returnval>" + portgroups + "</returnval>");
                      }}});
  ASSERT_TRUE(fake.session());
  auto pgs = DistributedPortgroups(Bg(), *fake.session(),
                                   {{"Network", "network-9"},
                                    {"DistributedVirtualPortgroup", "dvportgroup-21"},
                                    {"OpaqueNetwork", "network-o1"},
                                    {"DistributedVirtualPortgroup", "dvportgroup-22"}});
  ASSERT_TRUE(pgs.ok()) << pgs.error().Text();
  // Four references go in and two objects come out. The other two are not failures, which is why
  // the failed list has to be empty too.
  ASSERT_EQ(pgs->objects.size(), 2u);
  EXPECT_TRUE(pgs->failed.empty());
  const DistributedVirtualPortgroup& uplinks = pgs->objects[0];
  ASSERT_TRUE(uplinks.config && uplinks.tag);
  EXPECT_EQ(uplinks.config->name, "DSwitch-DVUplinks-20");
  EXPECT_EQ(uplinks.config->distributedVirtualSwitch->value, "dvs-20");
  EXPECT_EQ(uplinks.config->uplink, true);
  ASSERT_EQ(uplinks.tag->size(), 1u);
  EXPECT_EQ((*uplinks.tag)[0].key, "SYSTEM/DVS.UPLINKPG");
  // The empty array decodes to a present but empty list. This lets a caller tell a port group
  // without tags from one whose tags were not answered.
  ASSERT_TRUE(pgs->objects[1].tag);
  EXPECT_TRUE(pgs->objects[1].tag->empty());
  // A missing flag stays absent and is not turned into false.
  EXPECT_FALSE(pgs->objects[1].config->uplink.has_value());

  auto seen = fake.Requests();
  ASSERT_EQ(seen.size(), 2u);  // the service content, then one retrieval
  // The references of other kinds must be dropped before the request is written, not filtered out
  // of the answer, because these properties belong to port groups.
  EXPECT_EQ(seen[1].body.find("network-9"), std::string::npos);
  EXPECT_EQ(seen[1].body.find("network-o1"), std::string::npos);
  EXPECT_NE(seen[1].body.find("<pathSet>tag</pathSet>"), std::string::npos);

  // A host without distributed port groups costs no call at all.
  auto none = DistributedPortgroups(Bg(), *fake.session(), {{"Network", "network-9"}});
  ASSERT_TRUE(none.ok()) << none.error().Text();
  EXPECT_TRUE(none->objects.empty());
  // The count is still the 2 from before: with no port group among the references the result is
  // empty and successful without going to the server.
  EXPECT_EQ(fake.Requests().size(), 2u);
}

// The fault a real server answers a retrieval with when one object of it
// was removed since it was listed.
std::string ObjectGone(const std::string& id) {
  // The id appears in the fault string and in the typed detail. The expected error text in the
  // test below is built from faultcode and faultstring, joined by a colon, with the reference of
  // the object in front.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><soapenv:Fault>"
         "<faultcode>ServerFaultCode</faultcode><faultstring>The object 'vim.Datastore:" +
         id +
         "' has already been deleted or has not been completely created</faultstring><detail>"
         "<ManagedObjectNotFoundFault xmlns=\"urn:vim25\" xsi:type=\"ManagedObjectNotFound\">"
         "<obj type=\"Datastore\">" +
         id +
         "</obj></ManagedObjectNotFoundFault></detail></soapenv:Fault></soapenv:Body>"
         "</soapenv:Envelope>";
}

// One bad object among three: the batch fails, each is then read alone and
// only the bad one is left out. An expired session still fails it all.
TEST(RetrieveObjectsEachTest, OneBadObjectFailsOnlyItself) {
  // Every object that can be read gets this same summary, so the results are told apart by their
  // references and not by their contents.
  const std::string good = Prop("summary", "DatastoreSummary",
                                "<name>ds</name><capacity>10</capacity><freeSpace>5</freeSpace>"
                                "<type>NFS</type><accessible>true</accessible>");
  // An empty bad means that datastore-2 answers like the others. The lists hold ids and error
  // texts in the order of the references, and when wholeError is set they are not looked at.
  struct Case {
    const char* name;
    std::string bad;  // the answer to any retrieval that names datastore-2
    std::vector<std::string> read;
    std::vector<std::string> failed;  // texts of the failures, in order
    std::string wholeError;           // empty: the call succeeds
    int calls;                        // retrievals made
  };
  // The calls show which path was taken. A good batch needs 1. A batch that fails because of one
  // object costs 4, the batch itself and then one retrieval for each of the three references. The
  // expired session stops at 1, since reading the objects one by one would fail in the same way
  // each time.
  const Case cases[] = {
      {"all good", "", {"datastore-1", "datastore-2", "datastore-3"}, {}, "", 1},
      {"one removed",
       ObjectGone("datastore-2"),
       {"datastore-1", "datastore-3"},
       {"Datastore:datastore-2: ServerFaultCode: The object 'vim.Datastore:datastore-2' has "
        "already been deleted or has not been completely created"},
       "",
       4},
      {"one does not decode",
       Answer("RetrievePropertiesEx",
              "<returnval>" +
                  Object("Datastore", "datastore-2",
                         Prop("summary", "DatastoreSummary", "<capacity>lots</capacity>")) +
                  "</returnval>"),
       {"datastore-1", "datastore-3"},
       {"Datastore:datastore-2 property \"summary\""},
       "",
       4},
      {"the session expired",
       Fixture("fault_not_authenticated.xml"),
       {},
       {},
       "The session is not authenticated.",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEndpoint fake({{"RetrievePropertiesEx", [&](const SeenRequest& r) {
                          // This is true for the batch and again for the single read of
                          // datastore-2, so both get the bad answer. The single reads of
                          // datastore-1 and datastore-3 do not name it and go on to the normal
                          // answer below.
                          const bool names2 = r.body.find("datastore-2") != std::string::npos;
                          if (names2 && !c.bad.empty()) {
                            // A SOAP fault travels with status 500. The answer that does not
                            // decode is a normal 200, so the failure there arises only when the
                            // client reads the value.
                            const bool fault = c.bad.find("<soapenv:Fault>") != std::string::npos;
                            return CannedReply{fault ? 500 : 200, c.bad, ""};
                          }
                          std::string objects;
                          for (const char* id : {"datastore-1", "datastore-2", "datastore-3"}) {
                            // The bracket matches the end of the reference's text in the request,
                            // so only objects that were asked for are answered. The batch gets all
                            // three and a single read gets one.
                            if (r.body.find(std::string(id) + "<") != std::string::npos) {
                              objects += Object("Datastore", id, good);
                            }
                          }
                          return Ok("RetrievePropertiesEx",
                                    "<returnval>" + objects + "</returnval>");
                        }}});
    ASSERT_TRUE(fake.session());
    const std::vector<ManagedObjectReference> refs = {
        {"Datastore", "datastore-1"}, {"Datastore", "datastore-2"}, {"Datastore", "datastore-3"}};
    // The type is given twice: the template argument chooses what is decoded and the string names
    // the kind of object in the request.
    auto got = RetrieveObjectsEach<types::Datastore>(Bg(), *fake.session(), refs, "Datastore",
                                                     {"summary"});
    // This comes before the branch on errors so that it also holds for the expired session, where
    // a needless retry would otherwise go unnoticed.
    EXPECT_EQ(static_cast<int>(fake.Methods().size()), c.calls);
    if (!c.wholeError.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().Text().find(c.wholeError), std::string::npos) << got.error().Text();
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().Text();
    std::vector<std::string> read, self;
    for (const auto& ref : got->read) read.push_back(ref.value);
    for (const auto& ds : got->objects) self.push_back(ds.self.value);
    // The references read and the objects decoded run in parallel, so entry i of one belongs to
    // entry i of the other. When datastore-2 is left out, datastore-3 moves to index 1 in both,
    // and an index into the input references no longer fits.
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(self, c.read);
    // A wrong count ends the test here, so the loop below cannot index past the end of the
    // failures.
    ASSERT_EQ(got->failed.size(), c.failed.size());
    for (size_t i = 0; i < c.failed.size(); ++i) {
      // A failure carries the reference along with the error, so a caller can report which object
      // is missing without taking the text apart. In these cases it can only be datastore-2.
      EXPECT_EQ(got->failed[i].first.value, "datastore-2");
      EXPECT_NE(got->failed[i].second.Text().find(c.failed[i]), std::string::npos)
          << got->failed[i].second.Text();
    }
  }
}

}  // namespace
}  // namespace vmwp::vim::inventory
