/*
 * Checks de-registration, which tells the agent core of removed hosts by sending a heartbeat
 * marked as a delete in its headers. One test pins the text form of the delete timestamp; the
 * other runs the service over two hosts with a recording agent, then reads back the messages and
 * the log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "logger/log_capture.h"
#include "registration/deregister_impl.h"
#include "registration/recording_agent_client.h"
#include "registration/registration.h"

namespace vmwp::registration {
namespace {

using namespace std::chrono;

constexpr const char* kTx = "0b8e6f4c-2f0e-4d1e-9a55-6c8f2a1b3c4d";

TEST(DeleteTimestampTest, GoTimeTextInUTC) {
  // 29 February makes the date part pass through a leap day, and the one-digit minute and second
  // show that both are padded to two digits.
  const sys_time<nanoseconds> base =
      sys_days{year{2024} / 2 / 29} + hours(23) + minutes(5) + seconds(9);
  struct Case {
    nanoseconds fraction;
    const char* want;
  };
  // The fraction loses its trailing zeros and, when zero, its point as well: 500 ms gives .5 and
  // 120000000 ns gives .12, while 1 ns needs all nine digits.
  const Case cases[] = {
      {nanoseconds(0), "2024-02-29 23:05:09 +0000 UTC"},
      {milliseconds(500), "2024-02-29 23:05:09.5 +0000 UTC"},
      {nanoseconds(120000000), "2024-02-29 23:05:09.12 +0000 UTC"},
      {nanoseconds(1), "2024-02-29 23:05:09.000000001 +0000 UTC"},
      {nanoseconds(999999999), "2024-02-29 23:05:09.999999999 +0000 UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeleteTimestamp(time_point_cast<system_clock::duration>(base + c.fraction)), c.want);
  }
}

TEST(DeRegisterHostsTest, EveryHostGetsADeleteHeartbeatAndFailuresAreOnlyLogged) {
  auto log = logger::testing::CaptureLog("deregistration-test");
  auto service = NewDeRegisterService("/vmware/heartbeat", log.log);
  testing::RecordingAgentClient agent;
  // The failing answer goes to the first host, so a loop that stopped at a failure would send one
  // message instead of two.
  agent.AnswerHost("uuid-1", testing::Status(500));
  HostMap hosts;
  hosts["uuid-1"].HostInformation.HostIPAddress = "10.0.0.1";
  hosts["uuid-2"].HostInformation.HostIPAddress = "10.0.0.2";

  const auto before = system_clock::now();
  service->DeRegisterHosts(kTx, hosts, agent);
  const auto after = system_clock::now();

  auto sent = agent.Sent();
  ASSERT_EQ(sent.size(), 2u);
  // A fraction, where there is one, must end in a digit other than 0, the same trimming the table
  // above checks.
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d*[1-9])? \+0000 UTC)");
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::string uuid = "uuid-" + std::to_string(i + 1);
    SCOPED_TRACE(uuid);
    EXPECT_EQ(sent[i].method, "SendHeartBeatToAgentCore");
    EXPECT_EQ(sent[i].path, "/vmware/heartbeat");
    EXPECT_EQ(sent[i].txid, kTx);
    EXPECT_TRUE(sent[i].hasBody);
    EXPECT_EQ(sent[i].body, R"("")") << "the body is the empty text";
    protocol::HeaderMap headers = sent[i].headers;
    // A missing header would come out here as an empty text, which the pattern then rejects.
    const std::string when = headers["Lumora-Agent-Delete-Timestamp"];
    EXPECT_TRUE(std::regex_match(when, stamp)) << when;
    // Whole seconds of the stamp lie between the times around the call.
    EXPECT_GE(when.substr(0, 19), DeleteTimestamp(time_point_cast<seconds>(before)).substr(0, 19));
    // The first 19 characters, as in 2024-02-29 23:05:09, are zero-padded from year to second, so
    // comparing them as text compares them as times. Leaving out the fraction lets a call within
    // one second pass.
    EXPECT_LE(when.substr(0, 19), DeleteTimestamp(time_point_cast<seconds>(after)).substr(0, 19));
    // The stamp differs from run to run; with it gone the remaining headers can be compared as a
    // whole, so an extra header fails too.
    headers.erase("Lumora-Agent-Delete-Timestamp");
    EXPECT_EQ(headers,
              (protocol::HeaderMap{{"Lumora-Esxi-Host-Id", uuid},
                                   {"Lumora-Agent-Delete-Source", "UninstalledEndpoint"},
                                   {"X-Request-Id", kTx},
                                   {"Lumora-Plugin-Force-Send", "true"},
                                   {"Lumora-Communication-Method", "DELETE"},
                                   {"Lumora-Ipaddress", "10.0.0." + std::to_string(i + 1)}}));
    EXPECT_TRUE(log.Has("Started deregistration for host with UUID  : " + uuid)) << log.Text();
  }
  EXPECT_TRUE(
      log.Has("Response Not OK Response Not ok : 500 DeRegistration for host with UUID "
              "[uuid-1]"))
      << log.Text();
  EXPECT_TRUE(log.Has("Success : DeRegistration for host with UUID [uuid-2]")) << log.Text();
}

}  // namespace
}  // namespace vmwp::registration
