/*
 * Builds status records from hand-made hosts, runs and endpoints and compares the parsed JSON with
 * the exact fields expected. StatusJSON gets its whole input as arguments, so those tests need no
 * running service and use a fixed start time that makes each timestamp predictable. The remaining
 * tests feed two sources of such data: the host board, which turns single check and registration
 * results into a report, and ReadProcessStats, which reads a process folder. The board is one
 * object for the whole process, so what a test puts there outlives it.
 */
#include "app/status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace vmwp::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(StatusTest, EveryKindWithItsIntervalAndLastRun) {
  // The start is midnight of the day plus 13 hours, which prints as 2026-12-16T13:00:00Z; the run
  // times below are offsets from it.
  const json::Time start(std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + 13h);
  // The run starts at 13:05:00 and ends 812 ms later, so its end prints with a fraction and its
  // start without one. Its counts are 3 sent and 1 unchanged, which the record adds up to 4 hosts.
  broadcast::LastRun run{json::Time(start.Point() + 5min), json::Time(start.Point() + 5min + 812ms),
                         812ms, broadcast::RunCounts{3, 1, 0, 0}, ""};
  // A run that broke off before it reached a host: the counts stay at zero and only the error
  // tells what happened. This is what puts the events kind among the reasons below.
  broadcast::LastRun failed{json::Time(start.Point() + 1min),
                            json::Time(start.Point() + 1min),
                            0ms,
                            {},
                            "failed to get events information: no hosts"};
  const std::map<std::string, broadcast::KindState> kinds{
      {"services", {5min, run}},
      {"events", {1min, failed}},
      {"asset", {1h, std::nullopt}},
      {"systemstate", {1min, run, false}},  // a reload took its interval away
  };
  auto text = StatusJSON("1.0.0.0", start, {}, {}, kinds, {}, ProcessStats{18239488, 11, 14});
  ASSERT_TRUE(text.ok()) << text.error().Text();
  const Json got = Json::parse(*text);

  EXPECT_EQ(got["version"], "1.0.0.0");
  // No hosts in the list; the events run collected nothing.
  EXPECT_EQ(got["health"], "degraded");
  EXPECT_EQ(got["reasons"], Json::parse(R"(["the host list is empty: no host is monitored",
      "kind events: its last run collected nothing: failed to get events information: no hosts"])"));
  EXPECT_EQ(got["startTime"], "2026-12-16T13:00:00Z");
  EXPECT_EQ(got["process"],
            Json::parse(R"({"rssBytes": 18239488, "threads": 11, "descriptors": 14})"));
  // Only four kinds were passed in, yet the record lists all 14. Those without an entry appear as
  // disabled with no last run, as relations does below.
  ASSERT_EQ(got["kinds"].size(), 14u);
  EXPECT_EQ(got["kinds"]["services"], Json::parse(R"({"enabled": true, "interval": "5m0s",
      "lastRun": {"start": "2026-12-16T13:05:00Z", "end": "2026-12-16T13:05:00.812Z",
                  "durationMs": 812, "hosts": 4, "sent": 3, "unchanged": 1, "refused": 0,
                  "failed": 0}})"));
  EXPECT_EQ(got["kinds"]["events"]["lastRun"]["error"],
            "failed to get events information: no hosts");
  // Zero hosts comes from the empty counts, so a failed run still reports a number here and not
  // null.
  EXPECT_EQ(got["kinds"]["events"]["lastRun"]["hosts"], 0);
  EXPECT_EQ(got["kinds"]["asset"],
            Json::parse(R"({"enabled": true, "interval": "1h0m0s", "lastRun": null})"));
  EXPECT_EQ(got["kinds"]["relations"], Json::parse(R"({"enabled": false, "lastRun": null})"));
  // A kind switched off by a reload loses its interval but keeps its last run, so a reader can
  // still see when it last worked.
  EXPECT_EQ(got["kinds"]["systemstate"]["enabled"], false);
  EXPECT_FALSE(got["kinds"]["systemstate"].contains("interval"));
  EXPECT_EQ(got["kinds"]["systemstate"]["lastRun"]["durationMs"], 812);

  // A run that left hosts busy or skipped them counts them beside its
  // records.
  run.counts.busy = 1;
  run.counts.skipped = 2;
  // The kinds map above holds copies of the run, so the changed counts have to be passed in a new
  // map.
  text = StatusJSON("1.0.0.0", start, {}, {}, {{"services", {5min, run}}}, {}, {});
  ASSERT_TRUE(text.ok()) << text.error().Text();
  // The value is copied out of the parsed temporary; a reference into it would dangle after this
  // statement. The hosts stay at 3 + 1 = 4: one busy and two skipped hosts are reported beside
  // that sum, not added to it.
  const Json left = Json::parse(*text)["kinds"]["services"]["lastRun"];
  EXPECT_EQ(left["hosts"], 4);
  EXPECT_EQ(left["busy"], 1);
  EXPECT_EQ(left["skipped"], 2);
}

// Every configured host, in the list's order, with what its heartbeat last
// found; a host nothing is known of yet has only its identity.
TEST(StatusTest, EveryConfiguredHostWithItsLastCheckAndHeartbeat) {
  const json::Time start(std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + 13h);
  model::Host a, b, c;
  a.UUID = "u-a", a.Address = "10.0.0.21", a.VCenterIP = "10.0.0.5";
  b.UUID = "u-b", b.Address = "esx02.example.com";
  c.UUID = "u-c", c.Address = "10.0.0.23";
  // This host was reached before and then failed three checks. Its last heartbeat at 13:01 is
  // older than its last check at 13:02, which shows that the two times are kept apart.
  hosts::HostReport down;
  down.state = "poweredOff";
  down.error = "Get \"https://10.0.0.21/sdk/vimService.wsdl\": timed out";
  down.lastCheck = json::Time(start.Point() + 2min);
  down.consecutiveFailures = 3;
  down.lastHeartbeat = json::Time(start.Point() + 1min);
  down.heartbeatStatus = 200;
  down.registration = "refused";
  down.registrationStatus = 503;
  down.lastRegistration = json::Time(start.Point() + 30s);
  // No heartbeat is set for this host, so the record must show null for its time and 0 for its
  // status.
  hosts::HostReport unopened;
  unopened.state = "poweredOff";
  unopened.error = "login refused";
  unopened.lastCheck = json::Time(start.Point() + 2min);
  unopened.consecutiveFailures = 1;
  unopened.registration = "failed";
  unopened.registrationError = "no client connection to the host";
  unopened.lastRegistration = json::Time(start.Point() + 2min);
  // The report for u-gone belongs to no configured host and must not appear, while u-c is
  // configured and has no report. The host list decides which entries exist; the reports only fill
  // them.
  const std::map<std::string, hosts::HostReport> reports{
      {"u-a", down}, {"u-b", unopened}, {"u-gone", down}};
  auto text = StatusJSON("1.0.0.0", start, {a, b, c}, reports, {}, {}, ProcessStats{});
  ASSERT_TRUE(text.ok()) << text.error().Text();
  const Json got = Json::parse(*text)["hosts"];
  // Whole objects are compared, so a missing key counts as much as a wrong value: vcenter, error
  // and registrationError must be absent when they are empty, while unset times are present as
  // null.
  EXPECT_EQ(got, Json::parse(R"([
      {"uuid": "u-a", "address": "10.0.0.21", "vcenter": "10.0.0.5", "state": "poweredOff",
       "error": "Get \"https://10.0.0.21/sdk/vimService.wsdl\": timed out",
       "lastCheck": "2026-12-16T13:02:00Z", "consecutiveFailures": 3,
       "lastHeartbeat": "2026-12-16T13:01:00Z", "heartbeatStatus": 200,
       "registration": "refused", "registrationStatus": 503,
       "lastRegistration": "2026-12-16T13:00:30Z"},
      {"uuid": "u-b", "address": "esx02.example.com", "state": "poweredOff",
       "error": "login refused", "lastCheck": "2026-12-16T13:02:00Z", "consecutiveFailures": 1,
       "lastHeartbeat": null, "heartbeatStatus": 0, "registration": "failed",
       "registrationStatus": 0, "registrationError": "no client connection to the host",
       "lastRegistration": "2026-12-16T13:02:00Z"},
      {"uuid": "u-c", "address": "10.0.0.23", "state": "", "lastCheck": null,
       "consecutiveFailures": 0, "lastHeartbeat": null, "heartbeatStatus": 0,
       "registration": "not needed", "registrationStatus": 0, "lastRegistration": null}])"))
      << got.dump();
  // The verdict comes before the hosts it is drawn from.
  const Json whole = Json::parse(*text);
  EXPECT_EQ(whole["health"], "degraded");
  EXPECT_EQ(whole["reasons"].size(), 4u) << whole.dump();
  // The parsed object keeps its keys sorted, so the order in which they were written can only be
  // seen in the raw text.
  EXPECT_LT(text->find("\"health\""), text->find("\"hosts\""));
}

// Every open endpoint with its state and cause, and never its password: a
// vCenter that refuses the credentials until its next login, a host that
// does not answer, one logged in.
TEST(StatusTest, EveryEndpointWithItsStateAndCause) {
  const auto at = std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + 13h;
  // Every endpoint gets the same password, so the search of the text below covers all three
  // states.
  auto id = [](std::string address, bool vcenter) {
    vmware::EndpointId i;
    i.address = std::move(address);
    i.user = "monitor";
    i.password = "s3cret-pass";
    i.vcenter = vcenter;
    return i;
  };
  vmware::EndpointHealth refused;
  refused.state = vmware::EndpointHealth::State::kRefused;
  refused.cause = runtime::Error::New(
      "vCenter 10.0.0.5 refuses the credentials of monitor: ServerFaultCode: Login failure");
  refused.since = at;
  // Only a refused endpoint has a retry time here; the other two entries must come out without the
  // retryAt key.
  refused.retryAt = at + 2min;
  refused.failedLogins = 2;
  vmware::EndpointHealth unanswered;
  unanswered.state = vmware::EndpointHealth::State::kUnanswered;
  unanswered.cause = runtime::Error::New("host 10.0.0.7 does not answer: timed out");
  unanswered.since = at + 1min;
  unanswered.logins = 1;
  vmware::EndpointHealth in;
  // No cause is set, and the entry for this endpoint must then have no error key at all.
  in.state = vmware::EndpointHealth::State::kLoggedIn;
  in.since = at;
  in.logins = 3;
  auto text = StatusJSON("1.0.0.0", json::Time(at), {}, {}, {},
                         {{id("10.0.0.5", true), refused},
                          {id("10.0.0.7", false), unanswered},
                          {id("10.0.0.8", false), in}},
                         ProcessStats{});
  ASSERT_TRUE(text.ok()) << text.error().Text();
  // The raw text is searched and not a parsed field, so the password is found wherever it might
  // turn up, even inside an error message.
  EXPECT_EQ(text->find("s3cret-pass"), std::string::npos) << *text;
  EXPECT_EQ(Json::parse(*text)["endpoints"], Json::parse(R"([
      {"address": "10.0.0.5", "vcenter": true, "user": "monitor", "state": "credentials refused",
       "error": "vCenter 10.0.0.5 refuses the credentials of monitor: ServerFaultCode: Login failure",
       "since": "2026-12-16T13:00:00Z", "retryAt": "2026-12-16T13:02:00Z", "logins": 0,
       "failedLogins": 2},
      {"address": "10.0.0.7", "vcenter": false, "user": "monitor", "state": "not answering",
       "error": "host 10.0.0.7 does not answer: timed out", "since": "2026-12-16T13:01:00Z",
       "logins": 1, "failedLogins": 0},
      {"address": "10.0.0.8", "vcenter": false, "user": "monitor", "state": "logged in",
       "since": "2026-12-16T13:00:00Z", "logins": 3, "failedLogins": 0}])"))
      << *text;
}

// The board counts failures until the next good check.
TEST(HostBoardTest, CountsFailuresUntilAGoodCheck) {
  // The board is shared by the whole process, so the test uses a host id of its own and reads only
  // that entry.
  hosts::HostBoard& board = hosts::HostBoard::Process();
  // A host that could not be opened counts as a failure just like a bad check: this call gives 1
  // and the next one 2.
  board.NotOpened("board-u", "login refused");
  board.Checked("board-u", "poweredOff", "timed out");
  EXPECT_EQ(board.Snapshot().at("board-u").consecutiveFailures, 2);
  // In the words of the status record sent to the agent core.
  EXPECT_EQ(board.Snapshot().at("board-u").state, "poweredOff");
  board.HeartbeatSent("board-u", 503);
  // A status of 0 with an error means that no answer came, which is reported as failed; an answer
  // such as 500 is reported as refused, and 200 as registered.
  board.Registered("board-u", 0, "no client connection to the host");
  EXPECT_EQ(board.Snapshot().at("board-u").registration, "failed");
  board.Registered("board-u", 500, "");
  EXPECT_EQ(board.Snapshot().at("board-u").registration, "refused");
  board.Registered("board-u", 200, "");
  board.Checked("board-u", "poweredOn", "");
  const hosts::HostReport r = board.Snapshot().at("board-u");
  EXPECT_EQ(r.state, "poweredOn");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.consecutiveFailures, 0);
  // A good check clears the error and the failure count but leaves the heartbeat's own result, so
  // the 503 from before is still there.
  EXPECT_EQ(r.heartbeatStatus, 503);
  EXPECT_FALSE(r.lastHeartbeat.IsZero());
  EXPECT_EQ(r.registration, "registered");
  EXPECT_EQ(r.registrationStatus, 200);
  EXPECT_EQ(r.registrationError, "");
  EXPECT_FALSE(r.lastRegistration.IsZero());
}

TEST(ProcessStatsTest, ReadsTheProcessFolder) {
  testsupport::TempDir dir("vmwp-procstats");
  // VmPeak stands before VmRSS with another number, so a reader that takes the first size it meets
  // would fail. Each temporary stream is closed at the end of its statement, so the content is on
  // disk before it is read.
  std::ofstream(dir.path() / "status") << "Name:\tvmware_agent_plugin\nVmPeak:\t  99999 kB\n"
                                          "VmRSS:\t   17812 kB\nThreads:\t11\n";
  std::filesystem::create_directory(dir.path() / "fd");
  for (const char* fd : {"0", "1", "2"}) std::ofstream(dir.path() / "fd" / fd) << "";
  const ProcessStats stats = ReadProcessStats(dir.path().string());
  // The file gives the size in units of 1024 bytes: 17812 * 1024 = 18239488.
  EXPECT_EQ(stats.rssBytes, 17812 * 1024);
  EXPECT_EQ(stats.threads, 11);
  EXPECT_EQ(stats.descriptors, 3);

  // A folder that does not exist gives -1 in each field, which can't be mistaken for a real count
  // of zero.
  const ProcessStats none = ReadProcessStats(dir.Child("absent"));
  EXPECT_EQ(none.rssBytes, -1);
  EXPECT_EQ(none.threads, -1);
  EXPECT_EQ(none.descriptors, -1);

  const ProcessStats self = ReadProcessStats();
  EXPECT_GT(self.rssBytes, 0);
  EXPECT_GE(self.threads, 1);
  EXPECT_GE(self.descriptors, 3);  // standard streams and the folder being read
}

}  // namespace
}  // namespace vmwp::app
