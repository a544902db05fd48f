// One object that cannot be read leaves only itself out: a distributed
// port group of a host's switches, a datastore of its guests. The batched
// read fails on a server-like fixture, the objects are read one by one,
// and each failure is logged once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logger/log_capture.h"
#include "model/payload.h"
#include "support/background.h"
#include "vim/inventory/fake_endpoint.h"
#include "vmware/inventory/datastores/datastores.h"
#include "vmware/inventory/guest.h"
#include "vmware/inventory/vswitch/vswitch.h"

namespace vmwp::vmware::inventory {
namespace {

using testsupport::Bg;
using vim::testing::CannedReply;
using vim::testing::FakeEndpoint;
using vim::testing::Ok;
using vim::testing::SeenRequest;
namespace vt = vim::types;

// Drives the switch and guest services against a fake endpoint on which one object of several
// cannot be read. Prop, Object and Portgroup build XML fragments, and Server turns them into a
// handler that fails a request as soon as it names the removed object. A batch with that object
// therefore fails as a whole, while the same ids asked for one at a time succeed except one. The
// first test reads the loss from the result's skipped list, the second from the captured log.
constexpr char kNs[] = R"( xmlns:XMLSchema-instance="http://www.w3.org/2001/XMLSchema-instance" )";

// Each val element declares the namespace prefix itself, so the fragment stays well formed
// wherever it is placed. The inner text goes in unescaped because it is often nested XML, so a
// plain value must not hold markup characters.
std::string Prop(const std::string& name, const std::string& type, const std::string& inner) {
  return "<propSet><name>" + name + "</name><val" + kNs + "XMLSchema-instance:type=\"" + type +
         "\">" + inner + "</val></propSet>";
}

std::string Object(const std::string& type, const std::string& id, const std::string& props) {
  return "<objects><obj type=\"" + type + "\">" + id + "</obj>" + props + "</objects>";
}

// A server that answers every object named in a retrieval from `objects`,
// and a whole retrieval that names `gone` with the fault of a removed
// object.
FakeEndpoint::Table Server(std::map<std::string, std::string> objects, std::string type,
                           std::string gone) {
  // The handler runs after Server has returned, so it captures copies of the map and strings, not
  // references to the parameters.
  return {{"RetrievePropertiesEx", [objects, type, gone](const SeenRequest& r) {
             // The brackets around the id make it match a whole element text: a search for dvpg-1
             // does not hit dvpg-10. This test comes before the answer is built, so one removed id
             // spoils the request for all the others it names.
             if (r.body.find(">" + gone + "<") != std::string::npos) {
               return CannedReply{
                   500,
                   "<?xml version=\"1.0\"?><soapenv:Envelope "
                   "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
                   "<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>The object "
                   "has already been deleted or has not been completely created</faultstring>"
                   "<detail><ManagedObjectNotFoundFault xmlns=\"urn:vim25\" "
                   "xsi:type=\"ManagedObjectNotFound\"><obj type=\"" +
                       type + "\">" + gone +
                       "</obj></ManagedObjectNotFoundFault></detail></soapenv:Fault>"
                       "</soapenv:Body></soapenv:Envelope>",
                   ""};
             }
             std::string answer;
             // The answer follows the map's key order, not the order of the request. An id that is
             // not in the map is silently absent, and a request that names no known id gets an
             // empty returnval.
             for (const auto& [id, props] : objects) {
               if (r.body.find(">" + id + "<") != std::string::npos) {
                 answer += Object(type, id, props);
               }
             }
             return Ok("RetrievePropertiesEx", "<returnval>" + answer + "</returnval>");
           }}};
}

// The tag property is sent even when tag is empty, as an array without elements, so an ordinary
// port group differs from an uplink one by content and not by a missing property.
std::string Portgroup(const std::string& key, const std::string& name, const std::string& tag) {
  return Prop("config", "DVPortgroupConfigInfo",
              "<key>" + key + "</key><name>" + name + "</name><type>earlyBinding</type>") +
         Prop("tag", "ArrayOfTag", tag.empty() ? "" : "<Tag><key>" + tag + "</key></Tag>");
}

TEST(PartialReads, PortgroupThatCannotBeReadIsLeftOutOfEverySwitchAlone) {
  // dvpg-gone has no entry in the map; it exists only as the id that triggers the fault. The tag
  // on dvpg-up is what sets it apart from dvpg-1.
  FakeEndpoint fake(
      Server({{"dvpg-1", Portgroup("dvpg-1", "Prod", "")},
              {"dvpg-up", Portgroup("dvpg-up", "dvs-uplinks", "SYSTEM/DVS.UPLINKPG")}},
             "DistributedVirtualPortgroup", "dvpg-gone"));
  ASSERT_TRUE(fake.session());
  vt::HostSystem h;
  auto& net = h.config.emplace().network.emplace();
  net.pnic = {{"pnic-1", "vmnic1", "", "", "bb:bb"}};
  // dvs-a has an uplink port and a physical adapter, dvs-b has neither. The expected JSON can so
  // show that empty lists leave their keys out: dvs-b has no physicalNICs, and its uplink group
  // has no uplinks.
  net.proxySwitch = {{"u1", "dvs-a", "p1", {{"uplink1", "vmnic1"}}, {"pnic-1"}},
                     {"u2", "dvs-b", "p2", {}, {}}};
  // The unreadable reference stands in the middle, so the one-by-one reading has to go on past the
  // failure to reach dvpg-up.
  h.network = std::vector<vim::ManagedObjectReference>{{"DistributedVirtualPortgroup", "dvpg-1"},
                                                       {"DistributedVirtualPortgroup", "dvpg-gone"},
                                                       {"DistributedVirtualPortgroup", "dvpg-up"}};

  vswitch::Switches got =
      vswitch::NewVirtualSwitchService()->CollectVirtualSwitchInfo(Bg(), *fake.session(), h);
  // A lost port group is no error of the collection: error stays unset and the failure is put in
  // skipped. The size is asserted first because the next check indexes the list.
  EXPECT_FALSE(got.error) << got.error.Text();
  ASSERT_EQ(got.skipped.size(), 1u);
  EXPECT_NE(got.skipped[0].Text().find("DistributedVirtualPortgroup:dvpg-gone"), std::string::npos)
      << got.skipped[0].Text();
  // Both switches list the two readable port groups, since the host's networks are not tied to one
  // switch here. The exact string also fixes the order of the keys.
  EXPECT_EQ(model::Payload::Of(got.list).json,
            R"([{"type":"DistributedVirtualSwitch","name":"dvs-a",)"
            R"("physicalNICs":[{"key":"pnic-1","name":"vmnic1","mac":"bb:bb"}],)"
            R"("portGroups":[{"key":"dvpg-1","name":"Prod"}],)"
            R"("uplinkPortGroups":[{"name":"dvs-uplinks",)"
            R"("uplinks":[{"key":"uplink1","value":"vmnic1"}]}]},)"
            R"({"type":"DistributedVirtualSwitch","name":"dvs-b",)"
            R"("portGroups":[{"key":"dvpg-1","name":"Prod"}],)"
            R"("uplinkPortGroups":[{"name":"dvs-uplinks"}]}])");
  // One batch, then each of the three alone.
  EXPECT_EQ(fake.Methods().size(), 4u);
}

// Answers the VMs it was made with, whatever it is asked.
class FixedVMs final : public MOService {
 public:
  explicit FixedVMs(std::vector<vt::VirtualMachine> vms) : vms_(std::move(vms)) {}
  runtime::Result<vt::VirtualMachine> VirtualMachine(
      const runtime::Context&, const vim::Session&,
      const vim::ManagedObjectReference&) const override {
    // Needs at least one VM, as front() on an empty vector is undefined. The test below passes
    // three.
    return vms_.front();
  }
  runtime::Result<std::vector<vt::VirtualMachine>> VirtualMachines(
      const runtime::Context&, const vim::Session&,
      const std::vector<vim::ManagedObjectReference>&) const override {
    // Returns a copy in the order given to the constructor, which lets the test match guest i to
    // row i of its tables.
    return vms_;
  }

 private:
  std::vector<vt::VirtualMachine> vms_;
};

// Gives an empty result without using the session, so switch reads add no requests and no log
// lines to the guest test.
class NoSwitches final : public vswitch::VirtualSwitchService {
 public:
  vswitch::Switches CollectVirtualSwitchInfo(const runtime::Context&, const vim::Session&,
                                             const vt::HostSystem&) const override {
    return {};
  }
};

TEST(PartialReads, DatastoreThatCannotBeReadIsLeftOutOfItsGuestsAlone) {
  auto summary = [](const std::string& name) {
    return Prop("summary", "DatastoreSummary",
                "<name>" + name +
                    "</name><capacity>1024</capacity><freeSpace>512</freeSpace>"
                    "<type>NFS</type><accessible>true</accessible>");
  };
  FakeEndpoint fake(Server({{"datastore-1", summary("shared")}, {"datastore-3", summary("local")}},
                           "Datastore", "datastore-2"));
  ASSERT_TRUE(fake.session());
  std::vector<vt::VirtualMachine> vms(3);
  // Row i holds the datastores of VM i. datastore-2 is shared by the first two VMs, so a failure
  // logged per guest would show up twice.
  const std::vector<std::vector<std::string>> uses = {
      {"datastore-1", "datastore-2"}, {"datastore-2"}, {"datastore-3", "datastore-1"}};
  for (size_t i = 0; i < vms.size(); ++i) {
    vms[i].self = {"VirtualMachine", "vm-" + std::to_string(i)};
    auto& refs = vms[i].datastore.emplace();
    for (const auto& id : uses[i]) refs.push_back({"Datastore", id});
  }
  logger::testing::CapturedLog log = logger::testing::CaptureLog("partial-datastores");
  auto guests = NewGuestService(datastores::NewDatastoreService(), std::make_shared<FixedVMs>(vms),
                                std::make_shared<NoSwitches>(), log.log);
  vt::HostSystem host;
  auto& listed = host.vm.emplace();
  for (const auto& vm : vms) listed.push_back(vm.self);
  auto got = guests->GetGuests(Bg(), "tx", *fake.session(), host);
  ASSERT_EQ(got.size(), 3u);
  // The first guest keeps its other datastore, and the second stays in the result with an empty
  // list. The third keeps its own reference order, local before shared, although the server
  // answers datastore-1 before datastore-3.
  const std::vector<std::vector<std::string>> want = {{"shared"}, {}, {"local", "shared"}};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> names;
    for (const auto& ds : got[i].Datastores) names.push_back(ds.Name);
    EXPECT_EQ(names, want[i]);
  }
  // One line is expected although two guests refer to the datastore, and it must name the object
  // that failed.
  EXPECT_EQ(log.Count("Not able to retreive datastore info"), 1) << log.Text();
  EXPECT_TRUE(log.Has("Datastore:datastore-2")) << log.Text();
}

}  // namespace
}  // namespace vmwp::vmware::inventory
