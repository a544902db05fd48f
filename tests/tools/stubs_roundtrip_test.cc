// The two stand-ins as real processes on temporary sockets, driven through
// the plugin's own client code: web-function call to the agent core, then
// handshake and data exchange with the decipher service.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "netutil/socket_test_util.h"
#include "netutil/unix_dial.h"
#include "protocol/header_keys.h"
#include "protocol/http/buffered_reader.h"
#include "protocol/http/client_http.h"
#include "protocol/http/fd_stream.h"
#include "protocol/http/response_deserialize.h"
#include "support/process.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace vmwp {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kHosts[] =
    R"([{"address":"10.0.0.5","username":"root","password":"p","uuid":"u-1","keyname":"k"}])";

// One request over a fresh connection, as the plugin's decipher exchange does.
protocol::ResponseResult Exchange(const std::string& socket, const std::string& path,
                                  std::optional<std::string> body, const std::string& tx) {
  auto conn = netutil::DialUnix(socket, seconds(5));
  // Transport failures go into the result's error field, so callers check ok() before they read
  // the response.
  if (!conn.ok()) return {protocol::Response{}, conn.error()};
  protocol::http::FdStream stream(conn->release(), {.read = seconds(5), .write = seconds(5)});
  protocol::http::clientHTTP client(stream, stream);
  protocol::Request req;
  req.path = path;
  req.body = std::move(body);
  // An empty tx leaves the header out, which lets a test check that the answer then carries no
  // transaction ID either.
  if (!tx.empty()) req.headers.SetKeyValue(protocol::kRequestID, tx);
  if (auto err = client.SendRequest(req)) return {protocol::Response{}, err};
  return protocol::http::responseDeserializeRaw(stream);
}

std::vector<nlohmann::json> ReadRecords(const std::string& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  // Each line is one JSON document. A blank or half-written line makes parse throw, and a missing
  // file gives an empty list.
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // lstat looks at the path itself and not at a link's target. A missing path gives 0, which the
  // check after shutdown relies on.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(StubsRoundTripTest, HostListTravelsThroughBothStandIns) {
  testsupport::TempDir dir;
  const std::string core = dir.Child("core.sock");
  const std::string decipher = dir.Child("decipher.sock");
  const std::string record = dir.Child("record.jsonl");
  const std::string hosts = dir.Child("hosts.json");
  // The temporary stream ends with this statement, so the file is written and closed before the
  // core starts.
  std::ofstream(hosts) << kHosts;

  auto core_proc =
      testsupport::StartListening({VMWP_AGENT_CORE_STUB, "serve", "--channel", core, "--record",
                                   record, "--hosts", hosts, "--fail", "/vmware/registration=500"});
  auto decipher_proc = testsupport::StartListening({VMWP_DECIPHER_STUB, "--socket", decipher});
  ASSERT_TRUE(core_proc && decipher_proc);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(ModeOf(core) & 07777, 0600u);
  EXPECT_TRUE(S_ISSOCK(ModeOf(decipher)));
  EXPECT_EQ(ModeOf(decipher) & 07777, 0600u);

  // Web function: the answer is the encoded list as a JSON string plus a line end.
  auto wf = Exchange(core, "/vmware/webfunction", std::nullopt, "tx-wf");
  ASSERT_TRUE(wf.ok()) << wf.error.Text();
  EXPECT_EQ(wf.response.status, 200);
  EXPECT_EQ(wf.response.transaction_id, "tx-wf");
  const std::string& answer = wf.response.body.value();
  ASSERT_GT(answer.size(), 3u);
  ASSERT_TRUE(answer.starts_with("\"dev1:") && answer.ends_with("\"\n")) << answer;
  // Skips the opening quote and drops the closing quote and line end, three characters in all, so
  // the payload starts at "dev1:".
  std::string payload = answer.substr(1, answer.size() - 3);

  // The body here is present but empty, unlike the web-function call, which passes nullopt for no
  // body.
  auto hs = Exchange(decipher, "/handshake", "", "tx-hs");
  ASSERT_TRUE(hs.ok()) << hs.error.Text();
  EXPECT_EQ(hs.response.status, 200);

  auto data = Exchange(decipher, "/data", payload, "tx-data");
  ASSERT_TRUE(data.ok()) << data.error.Text();
  EXPECT_EQ(data.response.status, 200);
  EXPECT_EQ(data.response.transaction_id, "tx-data");
  EXPECT_EQ(data.response.body, kHosts) << "the list must come back byte for byte";

  auto bad = Exchange(decipher, "/data", "not-encoded", "");
  // An undecodable payload still gets a complete HTTP answer, so ok() holds and only the status
  // shows the failure.
  ASSERT_TRUE(bad.ok()) << bad.error.Text();
  EXPECT_EQ(bad.response.status, 500);
  EXPECT_EQ(bad.response.transaction_id, "");

  // Failures: one from the command line, one switched on while running.
  auto reg = Exchange(core, "/vmware/registration", R"({"agentID":"a"})", "tx-reg");
  ASSERT_TRUE(reg.ok()) << reg.error.Text();
  EXPECT_EQ(reg.response.status, 500);
  // This answer must arrive before the heartbeat is sent, because the rule it sets decides the
  // heartbeat's status.
  auto ctl = Exchange(core, "/_control/fail", R"({"path":"/vmware/heartbeat","status":401})", "");
  ASSERT_TRUE(ctl.ok() && ctl.response.status == 200) << ctl.error.Text();
  auto hb = Exchange(core, "/vmware/heartbeat", "plain text", "tx-hb");
  ASSERT_TRUE(hb.ok()) << hb.error.Text();
  EXPECT_EQ(hb.response.status, 401);

  auto records = ReadRecords(record);
  // The core received four requests: web function, registration, control and heartbeat. The
  // decipher exchanges went to another process and do not count here.
  ASSERT_EQ(records.size(), 3u) << "control requests are not recorded";
  EXPECT_EQ(records[0]["method"], "POST");
  EXPECT_EQ(records[0]["path"], "/vmware/webfunction");
  EXPECT_EQ(records[0]["status"], 200);
  EXPECT_EQ(records[0]["headers"]["X-Request-Id"], "tx-wf");
  // A request without a body has neither key. A JSON body is stored parsed under "body", other
  // text as a string under "bodyText".
  EXPECT_FALSE(records[0].contains("body") || records[0].contains("bodyText"));
  EXPECT_EQ(records[1]["body"]["agentID"], "a");
  EXPECT_EQ(records[1]["status"], 500);
  EXPECT_EQ(records[2]["bodyText"], "plain text");
  EXPECT_EQ(records[2]["status"], 401);
  EXPECT_TRUE(records[2]["time"].get<std::string>().ends_with("Z"));

  for (auto* proc : {core_proc.get(), decipher_proc.get()}) {
    // Signal returns an error here, so a false value means that the signal was sent.
    ASSERT_FALSE(proc->Signal(SIGTERM));
    auto status = proc->Wait(seconds(10));
    ASSERT_TRUE(status.ok()) << status.error().Text();
    EXPECT_TRUE(status->Success()) << status->ToString() << proc->Stderr();
  }
  EXPECT_EQ(ModeOf(core), 0u) << "the socket is removed on stop";
}

// Two requests, one after the other, on one connection to the agent-core
// stand-in, and then a wait for the connection's end.
TEST(StubsRoundTripTest, TheAgentCoreKeepsConnectionsUnlessToldToCloseAfterEachAnswer) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string env;  // VMWP_AGENT_CORE_STUB_CLOSE, when not empty
    bool kept;
  };
  const std::vector<Case> cases = {
      {"kept, closed when idle", {"--idle-close", "1"}, "", true},
      {"closed after each answer", {"--close-after-answer"}, "", false},
      {"closed after each answer, by the environment", {}, "1", false},
  };
  for (const auto& tc : cases) {
    testsupport::TempDir dir;
    const std::string core = dir.Child("core.sock");
    const std::string record = dir.Child("record.jsonl");
    testsupport::ProcessSpec spec;
    spec.argv = {VMWP_AGENT_CORE_STUB, "serve", "--channel", core, "--record", record};
    spec.argv.insert(spec.argv.end(), tc.flags.begin(), tc.flags.end());
    if (!tc.env.empty()) spec.env = {{"VMWP_AGENT_CORE_STUB_CLOSE", tc.env}};
    auto proc = testsupport::Process::Spawn(spec);
    ASSERT_TRUE(proc.ok()) << proc.error().Text();
    ASSERT_TRUE((*proc)
                    ->WaitForLine(
                        [](std::string_view l) {
                          return l.find(" listening on ") != std::string_view::npos;
                        },
                        seconds(10))
                    .ok())
        << (*proc)->Stderr();

    auto conn = netutil::DialUnix(core, seconds(5));
    ASSERT_TRUE(conn.ok()) << conn.error().Text();
    protocol::http::FdStream stream(conn->release(), {.read = seconds(5), .write = seconds(5)});
    protocol::http::BufferedReader reader(stream);
    protocol::http::clientHTTP client(stream, reader);
    for (int i = 0; i < 2; ++i) {
      protocol::Request req;
      req.path = "/vmware/data";
      req.body = "m" + std::to_string(i);
      auto sent = client.SendRequest(req);
      bool keep = false;
      auto got = protocol::http::responseDeserializeRaw(reader, {}, &keep);
      if (i == 1 && !tc.kept) {
        EXPECT_TRUE(sent || got.error) << tc.name << ": a closed connection answers no more";
        break;
      }
      ASSERT_FALSE(sent) << tc.name << ": " << sent.Text();
      ASSERT_TRUE(got.ok()) << tc.name << ": " << got.error.Text();
      EXPECT_EQ(got.response.status, 200) << tc.name;
      EXPECT_EQ(keep, tc.kept) << tc.name;
      EXPECT_EQ(got.response.headers.GetKeyValue("Connection"), tc.kept ? "" : "close") << tc.name;
    }
    if (tc.kept) {
      // Idle for its second: the stand-in closes, the next read finds the end.
      char byte;
      auto end = reader.Read(&byte, 1);
      ASSERT_TRUE(end.ok()) << tc.name << ": " << end.error().Text();
      EXPECT_EQ(*end, 0u) << tc.name;
    }
    ASSERT_FALSE((*proc)->Signal(SIGTERM));
    auto status = (*proc)->Wait(seconds(10));
    ASSERT_TRUE(status.ok()) << status.error().Text();
    EXPECT_TRUE(status->Success()) << status->ToString() << (*proc)->Stderr();
    auto records = ReadRecords(record);
    ASSERT_EQ(records.size(), tc.kept ? 2u : 1u) << tc.name;
    EXPECT_EQ(records[0]["bodyText"], "m0") << tc.name;
  }
}

TEST(StubsRoundTripTest, AStaleSocketIsReplacedAnythingElseIsRefused) {
  testsupport::TempDir dir;
  const std::string stale = dir.Child("stale.sock");
  {
    // The listener ends with this block, before the stub starts. Closing a Unix socket does not
    // unlink its file, so the path stays behind with nobody listening.
    auto left_behind = netutil::testing::Listen(stale, 1);
    ASSERT_TRUE(left_behind.valid());
  }
  auto proc = testsupport::StartListening({VMWP_DECIPHER_STUB, "--socket", stale});
  ASSERT_TRUE(proc);
  // Only a new listener can answer on this path, so the handshake shows that the stub really took
  // it over.
  auto hs = Exchange(stale, "/handshake", "", "");
  ASSERT_TRUE(hs.ok()) << hs.error.Text();
  EXPECT_EQ(hs.response.status, 200);

  const std::string file = dir.Child("file");
  std::ofstream(file) << "keep me";
  testsupport::ProcessSpec spec;
  spec.argv = {VMWP_DECIPHER_STUB, "--socket", file};
  // This process should exit by itself, so the test waits for its end and not for a listening
  // socket.
  auto run = testsupport::RunCommand(spec, seconds(10));
  ASSERT_TRUE(run.ok()) << run.error().Text();
  EXPECT_FALSE(run->status.Success());
  EXPECT_NE(run->err.find("is not a socket"), std::string::npos) << run->err;
  // Reading the file back shows that the refusal left its content untouched.
  std::stringstream kept;
  kept << std::ifstream(file).rdbuf();
  EXPECT_EQ(kept.str(), "keep me");
}

}  // namespace
}  // namespace vmwp
