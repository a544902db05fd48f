// The whole host-list road over real sockets and real programs: the plugin's
// agent-core client to the agent-core stand-in (web function), then the
// decipher stand-in, then the host records.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "agent/unix_client.h"
#include "logger/log_capture.h"
#include "netutil/socket_test_util.h"
#include "support/process.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "util/unmarshal_hosts.h"
#include "webfunction/web_function_service.h"

namespace vmwp::webfunction {
namespace {

using std::chrono::seconds;

TEST(RealExchangeTest, HostsFileBecomesHostRecords) {
  testsupport::TempDir dir;
  const std::string core = dir.Child("core.sock");
  const std::string record = dir.Child("record.jsonl");
  const std::string hosts = dir.Child("hosts.json");
  std::ofstream(hosts) << R"([
    {"regID":"r-1","address":"10.0.0.5","username":"root","password":"pa\"ss","uuid":"u-1",
     "guid":"g-1","targetIPs":["10.0.0.5"],"vcenterIP":"","KeyName":"k1"},
    {"address":"esx-2.lab","username":"admin","password":"x","uuid":"u-2","keyname":"del*DEL"}
  ])";
  auto core_proc = testsupport::StartListening(
      {VMWP_AGENT_CORE_STUB, "serve", "--channel", core, "--record", record, "--hosts", hosts});
  // Listens on the path that SocketDir and Name are set to below; the three have to agree.
  auto decipher_proc =
      testsupport::StartListening({VMWP_DECIPHER_STUB, "--socket", dir.Child("decipher")});
  ASSERT_TRUE(core_proc && decipher_proc);

  auto client = agent::NewClient(core);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  auto log = logger::testing::CaptureLog("wf-real-exchange");
  webfunctionService decipher;
  decipher.Name = "decipher";
  decipher.Handshake = "/handshake";
  decipher.Data = "/data";
  decipher.SocketDir = dir.path().string() + "/";
  serviceImpl svc(log.log, decipher);
  // Left at its defaults, so the path and function name checked in the record are the built-in
  // ones.
  config::Config cfg;

  auto payload = svc.GetHostsDetails("tx-real", **client, cfg);
  ASSERT_TRUE(payload.ok()) << payload.error().Text();
  EXPECT_TRUE(payload->starts_with("dev1:")) << *payload;
  DecryptResult value = svc.DecryptData("tx-real", *payload);
  ASSERT_FALSE(value.error) << value.error.Text();
  auto got = util::UnmarshalHostsData(value.value);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  // Fields are given by position, in the order of the first host in the file, from regID to
  // KeyName.
  EXPECT_EQ(*got, (std::vector<model::Host>{
                      {"r-1", "10.0.0.5", "root", "pa\"ss", "u-1", "g-1", {"10.0.0.5"}, "", "k1"},
                      {"", "esx-2.lab", "admin", "x", "u-2", "", {}, "", "del*DEL"},
                  }));
  // Looks for the password as the JSON file spells it, with the backslash before the quote.
  EXPECT_EQ(log.Text().find("pa\\\"ss"), std::string::npos) << "no password in the log";

  std::ifstream in(record);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  auto rec = nlohmann::json::parse(line);
  EXPECT_EQ(rec["path"], "/vmware/webfunction");
  EXPECT_EQ(rec["status"], 200);
  EXPECT_EQ(rec["headers"]["X-Request-Id"], "tx-real");
  EXPECT_EQ(rec["headers"]["Lumora-Plugin-Web-Function-Name"], "GetVmwareHosts");
  EXPECT_EQ(rec["headers"]["Lumora-Plugin-Provider-Name"], "VmwareHostsDetails");
  EXPECT_FALSE(rec.contains("body") || rec.contains("bodyText")) << "the call has no body";

  for (auto* proc : {core_proc.get(), decipher_proc.get()}) {
    // Signal returns an error object, which is false when the signal was sent. Both programs must
    // then end successfully within ten seconds; otherwise their stderr is shown.
    ASSERT_FALSE(proc->Signal(SIGTERM));
    auto status = proc->Wait(seconds(10));
    ASSERT_TRUE(status.ok()) << status.error().Text();
    EXPECT_TRUE(status->Success()) << status->ToString() << proc->Stderr();
  }
}

}  // namespace
}  // namespace vmwp::webfunction
