// The checksum store over real files: the file's exact form, the change and
// snapshot decisions, the update rules, the path rule and concurrent
// updates through separate handles.
#include "checksum/checksum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

#include "clar/service_init.h"
#include "config/checksum_file.h"
#include "config/holder.h"
#include "json/record.h"
#include "logger/log_capture.h"
#include "support/temp_dir.h"

namespace vmwp::checksum {
namespace {

using namespace std::chrono_literals;
using logger::testing::CapturedLog;
using logger::testing::CaptureLog;
using model::kChecksumDatastore;
using model::kChecksumEvent;
using model::kChecksumHostInfo;
using model::kChecksumSensor;
using model::kChecksumServices;
using testsupport::TempDir;

// Gives an empty string for a file that cannot be opened as well as for an empty one, so a caller
// that must tell them apart has to check separately.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates and rewrites the file in place; it is closed when the statement ends.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

json::Time At(const char* rfc3339) {
  return json::ParseRFC3339(rfc3339).value();
}

// A store in a fresh folder beside a configuration file of the usual name,
// with the given snapshot intervals.
struct Store {
  // The configuration lives in memory. Nothing is written at configPath, whose folder just decides
  // where the store's file goes, so a fresh Store has an empty folder.
  explicit Store(config::BrokerName intervals = {},
                 const char* configName = config::kConfigFileName)
      : log(CaptureLog("checksum-test")) {
    configPath = (dir.path() / configName).string();
    auto cfg = std::make_shared<config::Config>();
    cfg->SnapshotInterval = intervals;
    holder = std::make_shared<config::sConfig>();
    holder->ReplaceConfig(cfg);
    handle = NewHandle();
  }
  // Each call makes a handler with a file service of its own, while path, log and configuration
  // holder are shared. The lambda keeps a copy of the path, so the service does not refer back to
  // this Store.
  std::shared_ptr<ChecksumServ> NewHandle() {
    std::string path = configPath;
    return NewHandler(config::NewCfgService([path] { return path; }), log.log, holder);
  }
  std::filesystem::path File() const { return dir.path() / config::kChecksumFileName; }

  TempDir dir;
  CapturedLog log;
  std::string configPath;
  std::shared_ptr<config::sConfig> holder;
  std::shared_ptr<ChecksumServ> handle;
};

// The times have nine, no, three and two digits after the second, and one address contains
// characters that a JSON writer may escape. The golden file thus fixes the form of each, along
// with the layout and the order of hosts.
TEST(ChecksumStoreTest, FileFormatByteForByte) {
  Store s;
  const std::string tx = "tx";
  // The returned Error is true when the call failed, so ASSERT_FALSE asserts success here and in
  // the tests below.
  ASSERT_FALSE(s.handle->SetChecksumData(tx, "fedcba9876543210fedcba9876543210",
                                         At("2024-05-06T07:08:09.000000123Z"), kChecksumHostInfo,
                                         "10.0.0.10"));
  ASSERT_FALSE(
      s.handle->SetChecksumData(tx, "", At("2024-05-06T07:08:09Z"), kChecksumEvent, "10.0.0.10"));
  ASSERT_FALSE(s.handle->SetChecksumData(tx, "0123456789abcdef0123456789abcdef",
                                         At("2024-05-06T07:08:09.100Z"), kChecksumServices,
                                         "10.0.0.10"));
  ASSERT_FALSE(s.handle->SetChecksumData(tx, "00000000000000000000000000000000",
                                         At("2024-05-06T07:08:09.12Z"), kChecksumDatastore,
                                         "esx<1>&"));
  // A kind the store does not keep adds its host with a null record.
  ASSERT_FALSE(s.handle->SetChecksumData(tx, "ffff", At("2024-05-06T07:08:09Z"), kChecksumSensor,
                                         "10.0.0.9"));

  const char* source = std::getenv("VMWP_SOURCE_DIR");  // set by ctest
  ASSERT_NE(source, nullptr) << "VMWP_SOURCE_DIR names the source tree";
  const std::string golden =
      ReadFile(std::filesystem::path(source) / "tests/checksum/testdata/golden.json");
  // Without this, a golden file that cannot be read and a store that was not written would both
  // read as empty and compare equal.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadFile(s.File()), golden);

  struct stat st {};
  ASSERT_EQ(::stat(s.File().c_str(), &st), 0);
  // The mask drops the file type bits; what stays must be read and write for the owner and nothing
  // for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the configuration folder's store is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.dir.path()), {}), 1);

  // Read back as written.
  auto got = s.handle->GetChecksumData(tx, kChecksumHostInfo, "10.0.0.10");
  // Stops before the result is dereferenced, which needs a value.
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Value, "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(got->LastSnapshotSentAt, At("2024-05-06T07:08:09.000000123Z"));
}

// Whole seconds of the present, waiting out the end of a second so that a
// comparison with an expiry in this second cannot race the clock.
json::Time StartOfThisSecond() {
  auto now = std::chrono::system_clock::now();
  // Up to 700 ms into a second the caller still has at least 300 ms of it left. Later than that,
  // the function sleeps into the next one: at 12:00:00.850 it wakes at about 12:00:01.010 and
  // returns 12:00:01.
  if (now - std::chrono::floor<std::chrono::seconds>(now) > 700ms) {
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + 10ms);
    // The clock is read again, since the old value would still round down to the second that has
    // just ended.
    now = std::chrono::system_clock::now();
  }
  return json::Time(std::chrono::floor<std::chrono::seconds>(now));
}

// A differing or missing value counts as a change. With an equal value the time decides, in whole
// seconds: the snapshot has expired once the present is past the sending time plus the interval.
// Sent 3600 s ago with an interval of 3600, the expiry is this very second and the answer is
// false; at 3601 s it is true. Without an interval the expiry is the sending time itself, so one
// second is enough.
TEST(ChecksumStoreTest, ValidateChange) {
  const std::string sum = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    const char* kind;
    const char* storedAddress;
    std::string storedValue;
    // Subtracted from the present, so a negative value puts the stamp in the future.
    std::chrono::seconds sentAgo;
    config::BrokerName intervals;
    bool want;
    const char* message;  // a debug line expected when true
  };
  // Intervals are in seconds. The three kinds that the cases use are set; a case with {} has no
  // interval at all.
  config::BrokerName hour;
  hour.Service = hour.HostInfo = hour.Datastore = 3600;
  const Case cases[] = {
      {"new host", kChecksumServices, "10.0.0.2", sum, 0s, hour, true, "Change detected true"},
      {"changed value", kChecksumServices, "10.0.0.1", "aa", 0s, hour, true,
       "Change detected true for monitoring group type: VMWareServices and ipAddress: 10.0.0.1"},
      {"within interval", kChecksumServices, "10.0.0.1", sum, 600s, hour, false, nullptr},
      {"one second past", kChecksumHostInfo, "10.0.0.1", sum, 3601s, hour, true,
       "Snapshot Expired detected true for monitoring group type: VMWareHostInfo and ipAddress: "
       "10.0.0.1"},
      {"expiry in this second", kChecksumDatastore, "10.0.0.1", sum, 3600s, hour, false, nullptr},
      {"no interval, sent a second ago",
       kChecksumServices,
       "10.0.0.1",
       sum,
       1s,
       {},
       true,
       "Snapshot Expired"},
      {"no interval, sent this second", kChecksumServices, "10.0.0.1", sum, 0s, {}, false, nullptr},
      // Stamped an hour from now (the clock was set back since): not "sent
      // an hour from now", but expired.
      {"stamped in the future", kChecksumServices, "10.0.0.1", sum, -3600s, hour, true,
       "Snapshot Expired detected true"},
      {"stamped a second ahead", kChecksumServices, "10.0.0.1", sum, -1s, hour, true,
       "Snapshot Expired detected true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that neither an entry nor a log line of an earlier case can
    // decide this one.
    Store s(c.intervals);
    // Taken after the store is set up, so the time left in this second is spent on the update and
    // the decision alone.
    const json::Time now = StartOfThisSecond();
    ASSERT_FALSE(s.handle->SetChecksumData("tx", c.storedValue, json::Time(now.Point() - c.sentAgo),
                                           c.kind, c.storedAddress));
    EXPECT_EQ(s.handle->ValidateChange("tx", sum, c.kind, "10.0.0.1"), c.want);
    if (c.message != nullptr) {
      EXPECT_TRUE(s.log.Has(c.message)) << s.log.Text();
    }
    // Both reasons, a change and an expired snapshot, log a line with "detected true", so its
    // absence rules out both.
    if (!c.want) {
      EXPECT_FALSE(s.log.Has("detected true")) << s.log.Text();
    }
  }
}

// The first start has no file yet: that is an empty store, no error.
TEST(ChecksumStoreTest, AFileThatDoesNotExistYetIsAnEmptyStore) {
  Store s;
  // Nothing is stored for the host, so the record counts as changed and would be sent.
  EXPECT_TRUE(s.handle->ValidateChange("tx-1", "x", kChecksumServices, "10.0.0.1"));
  auto entry = s.handle->GetChecksumData("tx", kChecksumServices, "10.0.0.1");
  ASSERT_TRUE(entry.ok()) << entry.error().Text();
  // A zero time marks an absent entry. The call itself succeeds, unlike with a file that exists
  // but cannot be parsed.
  EXPECT_TRUE(entry->LastSnapshotSentAt.IsZero());
  ASSERT_FALSE(s.handle->SetChecksumData("tx", "abc", At("2024-01-02T03:04:05Z"), kChecksumServices,
                                         "10.0.0.1"));
  EXPECT_FALSE(s.log.Has("ERROR")) << s.log.Text();
  EXPECT_TRUE(std::filesystem::exists(s.File()));
}

// A write that fails (a folder where the file should be; a full disk alike)
// leaves nothing taken for stored: the record is sent again, and the next
// record after the fault is gone writes the store, which then holds it.
TEST(ChecksumStoreTest, WhatCouldNotBeWrittenIsNotTakenForStored) {
  config::BrokerName hour;
  hour.Service = 3600;
  Store s(hour);
  // A folder under the file's name makes each write fail until it is removed.
  ASSERT_TRUE(std::filesystem::create_directory(s.File()));
  const json::Time now = StartOfThisSecond();
  // The repetition matters: had a failed update been kept in memory, the second round would find
  // "abc" unchanged, and the record would not be sent again.
  for (int run = 0; run < 3; ++run) {
    EXPECT_TRUE(s.handle->ValidateChange("tx", "abc", kChecksumServices, "10.0.0.1")) << run;
    EXPECT_TRUE(s.handle->SetChecksumData("tx", "abc", now, kChecksumServices, "10.0.0.1")) << run;
  }
  std::filesystem::remove(s.File());
  // The fault is gone, but none of the failed updates may have counted, so the value is still a
  // change.
  EXPECT_TRUE(s.handle->ValidateChange("tx", "abc", kChecksumServices, "10.0.0.1"));
  ASSERT_FALSE(s.handle->SetChecksumData("tx", "abc", now, kChecksumServices, "10.0.0.1"));
  EXPECT_FALSE(s.handle->ValidateChange("tx", "abc", kChecksumServices, "10.0.0.1"))
      << "stored now: unchanged until its snapshot interval passes";
  EXPECT_NE(ReadFile(s.File()).find("\"Value\": \"abc\""), std::string::npos);
}

// An empty file and JSON that is cut short are both errors, unlike a file that does not exist.
// Deciding still leans towards sending, reading an entry reports the error, and the next update
// starts a new file.
TEST(ChecksumStoreTest, UnreadableFileSendsAndIsStartedOver) {
  for (const char* content : std::initializer_list<const char*>{"", "{\"EsxiHostIP\": {"}) {
    Store s;
    WriteFile(s.File(), content);
    EXPECT_TRUE(s.handle->ValidateChange("tx-1", "x", kChecksumServices, "10.0.0.1"));
    EXPECT_TRUE(
        s.log.Has("FileParseError Got error from GetCheckSumConfig method, while calling "
                  "ValidateChange method, the error is "))
        << s.log.Text();
    EXPECT_FALSE(s.handle->GetChecksumData("tx", kChecksumServices, "10.0.0.1").ok());

    ASSERT_FALSE(s.handle->SetChecksumData("tx", "abc", At("2024-01-02T03:04:05Z"),
                                           kChecksumServices, "10.0.0.1"));
    // The parse error is logged, yet the update succeeds: the unreadable content is replaced by a
    // store with this one entry.
    EXPECT_TRUE(s.log.Has("while calling SetChecksumData method")) << s.log.Text();
    EXPECT_EQ(ReadFile(s.File()),
              "{\n   \"EsxiHostIP\": {\n      \"10.0.0.1\": {\n         \"VMWareServices\": {\n"
              "            \"LastSnapshotSentAt\": \"2024-01-02T03:04:05Z\",\n"
              "            \"Value\": \"abc\"\n         }\n      }\n   }\n}\n");
  }
}

// The three starts lack the host map, have it as null, or have the host with a null record. An
// update has to create whatever is absent on the way to its entry.
TEST(ChecksumStoreTest, UpdatesKeepOtherEntries) {
  for (const char* start : {"{}", "{\"EsxiHostIP\": null}", "{\"EsxiHostIP\": {\"h\": null}}"}) {
    SCOPED_TRACE(start);
    Store s;
    WriteFile(s.File(), start);
    ASSERT_FALSE(
        s.handle->SetChecksumData("tx", "", At("2024-01-01T00:00:00Z"), kChecksumEvent, "h"));
    ASSERT_FALSE(
        s.handle->SetChecksumData("tx", "s1", At("2024-01-01T00:00:01Z"), kChecksumServices, "h"));
    ASSERT_FALSE(
        s.handle->SetChecksumData("tx", "s2", At("2024-01-01T00:00:02Z"), kChecksumServices, "h"));
    ASSERT_FALSE(s.handle->SetChecksumData("tx", "o", At("2024-01-01T00:00:03Z"), kChecksumServices,
                                           "other"));

    // The event entry was written first; two later updates of another kind for the same host must
    // not have dropped it.
    auto event = s.handle->GetChecksumData("tx", kChecksumEvent, "h");
    ASSERT_TRUE(event.ok());
    EXPECT_EQ(event->LastSnapshotSentAt, At("2024-01-01T00:00:00Z"));
    auto services = s.handle->GetChecksumData("tx", kChecksumServices, "h");
    // The second update of the same kind and host replaces the first, value and time together.
    EXPECT_EQ(services->Value, "s2");
    EXPECT_EQ(services->LastSnapshotSentAt, At("2024-01-01T00:00:02Z"));
    EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumServices, "other")->Value, "o");
    // Absent host, absent kind and kinds the store does not keep read empty.
    for (auto [kind, address] :
         {std::pair{kChecksumServices, "nobody"}, std::pair{kChecksumDatastore, "h"},
          std::pair{kChecksumSensor, "h"}}) {
      auto e = s.handle->GetChecksumData("tx", kind, address);
      ASSERT_TRUE(e.ok());
      EXPECT_TRUE(e->LastSnapshotSentAt.IsZero());
      EXPECT_EQ(e->Value, "");
    }
  }
}

// The store keeps the file as last read or written, and reads it again
// once something else changed it, even in place and to the same size.
TEST(ChecksumStoreTest, AFileChangedBehindTheStoreIsReadAgain) {
  Store s;
  ASSERT_FALSE(
      s.handle->SetChecksumData("tx", "s1", At("2024-01-01T00:00:01Z"), kChecksumServices, "h"));
  EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumServices, "h")->Value, "s1");
  std::string text = ReadFile(s.File());
  // Both texts are four characters long with their quotes, so the size cannot give the change
  // away.
  text.replace(text.find("\"s1\""), 4, "\"s9\"");
  WriteFile(s.File(), text);
  EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumServices, "h")->Value, "s9");
  std::filesystem::remove(s.File());
  auto gone = s.handle->GetChecksumData("tx", kChecksumServices, "h");
  ASSERT_TRUE(gone.ok()) << "a removed file is an empty store: " << gone.error().Text();
  EXPECT_EQ(gone->Value, "");
}

// Updates staged one after another share a write: the file holds the last
// one once its turn is written, and earlier turns need no write of their
// own. Reads give what was staged, written or not.
TEST(ChecksumStoreTest, StagedUpdatesShareOneWrite) {
  Store s;
  // A second service on the same path. The store's own handle has another one, yet below it reads
  // what is staged through this one, so staged updates cannot be private to one service object.
  std::shared_ptr<model::CfgService> file =
      config::NewCfgService([path = s.configPath] { return path; });
  // Builds a complete map with one host and one kind, since Stage takes a map and not a single
  // entry.
  const auto one = [](const char* value) {
    model::ChecksumMap m;
    m["h"] = std::make_shared<model::BroadCaster>();
    m["h"]->Service = model::ChecksumConfig{At("2024-01-01T00:00:00Z"), value};
    return m;
  };
  auto first = file->Stage(one("a"));
  auto second = file->Stage(one("b"));
  ASSERT_TRUE(first.ok() && second.ok());
  // Turns grow with each staged update. Flush relies on that order: writing turn 2, say, settles
  // turn 1 as well.
  EXPECT_LT(*first, *second);
  EXPECT_FALSE(std::filesystem::exists(s.File())) << "nothing written before a flush";
  // The value comes from the staged map, as there is no file to read it from yet.
  EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumServices, "h")->Value, "b");
  ASSERT_FALSE(file->Flush(*second));
  const auto written = std::filesystem::last_write_time(s.File());
  const std::string text = ReadFile(s.File());
  EXPECT_NE(text.find("\"b\""), std::string::npos) << text;
  // A rewrite within the same tick of the file system's clock would leave the time unchanged and
  // go unnoticed, hence the pause before the next flush.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(file->Flush(*first));
  EXPECT_EQ(std::filesystem::last_write_time(s.File()), written) << "the earlier turn was written";
  EXPECT_EQ(ReadFile(s.File()), text);
}

// The value passed becomes the store's whole content: h1 reads empty afterwards although its entry
// was written just before, and h2 holds "b".
TEST(ChecksumStoreTest, ClearReplacesTheFile) {
  Store s;
  ASSERT_FALSE(
      s.handle->SetChecksumData("tx", "a", At("2024-01-01T00:00:00Z"), kChecksumServices, "h1"));
  ASSERT_FALSE(
      s.handle->ClearChecksumFile("b", At("2024-01-01T00:00:00Z"), kChecksumDatastore, "h2"));
  EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumServices, "h1")->Value, "");
  EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumDatastore, "h2")->Value, "b");
}

// The plugin's handle reads the snapshot intervals of the process-wide
// record at each decision, so a reloaded record counts from the next one.
TEST(ChecksumStoreTest, ThePluginsHandleFollowsAReloadedRecord) {
  TempDir dir;
  const std::string configPath = (dir.path() / config::kConfigFileName).string();
  clar::ServiceInitFactoryImpl::GetServiceInit().SetupOsArgs(configPath, "", {"plugin"}, 1, 2);
  auto hourly = std::make_shared<config::Config>();
  hourly->SnapshotInterval.Service = 3600;
  config::Holder().ReplaceConfig(hourly);
  // The handle is fetched once and used across the reload. Had it copied the intervals at this
  // point, the last decision would still be false.
  const std::shared_ptr<ChecksumServ> handle = GetHandler();

  const std::string sum = "0123456789abcdef0123456789abcdef";
  const json::Time now = StartOfThisSecond();
  // Sent 600 s ago, which is within the first interval of 3600 s but past the second one of 300 s.
  // The value stays the same, so the interval alone turns the answer.
  ASSERT_FALSE(
      handle->SetChecksumData("tx", sum, json::Time(now.Point() - 600s), kChecksumServices, "h"));
  EXPECT_FALSE(handle->ValidateChange("tx", sum, kChecksumServices, "h"));

  // A new record is put in place of the old one instead of changing the one that is already
  // shared.
  auto fiveMinutes = std::make_shared<config::Config>();
  fiveMinutes->SnapshotInterval.Service = 300;
  config::Holder().ReplaceConfig(fiveMinutes);
  EXPECT_TRUE(handle->ValidateChange("tx", sum, kChecksumServices, "h"));
  // The holder belongs to the whole process, so the record is taken out again before other tests
  // run.
  config::Holder().ReplaceConfig(nullptr);
}

// The store's path keeps the folder of the configuration and changes the file name; a bare name
// stays relative. The result is empty for a blank path, and also when the configuration itself has
// the store's name, since an update would then overwrite it.
TEST(ChecksumFilePathTest, NeverTheConfigurationFile) {
  struct Case {
    std::string config;
    std::string want;
  };
  const Case cases[] = {
      {"/etc/vmwp/vmware_agent_plugin_cfg.json", "/etc/vmwp/platform_vmware_checksum_cfg.json"},
      {"vmware_agent_plugin_cfg.json", "platform_vmware_checksum_cfg.json"},
      {"/etc/vmwp/plugin.json", "/etc/vmwp/platform_vmware_checksum_cfg.json"},
      {"plugin.json", "platform_vmware_checksum_cfg.json"},
      {"/etc/vmwp/platform_vmware_checksum_cfg.json", ""},
      {"  ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(config::ChecksumFilePath(c.config), c.want) << c.config;
}

TEST(ChecksumStoreTest, ConfigurationOfAnotherNameStaysUntouched) {
  // Any other name will do for the configuration: the store goes beside it under its own fixed
  // name, and the configuration keeps its bytes.
  Store s({}, "plugin.json");
  WriteFile(s.configPath, "{\"logLevel\": \"DEBUG\"}");
  ASSERT_FALSE(
      s.handle->SetChecksumData("tx", "a", At("2024-01-01T00:00:00Z"), kChecksumServices, "h"));
  EXPECT_EQ(ReadFile(s.configPath), "{\"logLevel\": \"DEBUG\"}");
  EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumServices, "h")->Value, "a");
  EXPECT_TRUE(std::filesystem::exists(s.File()));

  // No place for a store: writes fail, nothing is touched.
  Store none({}, config::kChecksumFileName);
  // Here the configuration has the store's own name, so there is no path to write to. The update
  // must return an error and leave these two characters as they are.
  WriteFile(none.configPath, "{}");
  runtime::Error err =
      none.handle->SetChecksumData("tx", "a", At("2024-01-01T00:00:00Z"), kChecksumServices, "h");
  EXPECT_EQ(err.Text(), "Unable to locate checksum file");
  EXPECT_EQ(ReadFile(none.configPath), "{}");
}

TEST(ChecksumStoreTest, MD5OfTheCompactEncoding) {
  Store s;
  struct Rec {
    std::string Name;
    int N = 0;
    // The description is a static inside the function, built on first use and shared by later
    // calls.
    static const json::Record<Rec>& JsonRecord() {
      // With kOmitEmpty a zero N is left out, so Rec{"a<b", 0} encodes to an object with just the
      // name.
      static const json::Record<Rec> r(json::Field("name", &Rec::Name),
                                       json::Field("n", &Rec::N, json::kOmitEmpty));
      return r;
    }
  };
  struct Case {
    model::Payload payload;
    const char* want;  // md5 of the encoding, as `printf '%s' TEXT | md5sum` gives it
  };
  const Case cases[] = {
      {model::Payload::Of(Rec{"a<b", 0}), "773cbf4e1674ea7f5a549333ff0b45db"},
      {model::Payload{"{}", {}}, "99914b932bd37a50b983c5e7c90ae93b"},
  };
  // Checks the text before its hash: "<" is written as an escape and n is absent. If the encoding
  // changes, this line tells so, where a hash alone would not show why.
  EXPECT_EQ(cases[0].payload.json, "{\"name\":\"a\\u003cb\"}");
  for (const Case& c : cases) {
    auto got = s.handle->GetMD5OnData(c.payload);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.payload.json;
  }
  // A payload whose encoding failed carries the error along. Hashing has to return that error and
  // not a sum of the empty text.
  model::Payload bad;
  bad.error = runtime::Error::New("json: unsupported value: NaN");
  EXPECT_EQ(s.handle->GetMD5OnData(bad).error().Text(), "json: unsupported value: NaN");
}

// Each thread updates its own host through its own handle, but all hosts share one file. If
// reading, changing and writing were not one step across handles, an update could write back a map
// without another thread's entry.
TEST(ChecksumStoreTest, ConcurrentUpdatesThroughSeparateHandlesKeepEveryEntry) {
  Store s;
  constexpr int kTasks = 8, kRounds = 20;
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&, t] {
      auto handle = s.NewHandle();
      const std::string address = "10.0.0." + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        // Even rounds write the host info and odd ones the services, so each thread moves between
        // two entries of one host.
        const char* kind = i % 2 ? kChecksumServices : kChecksumHostInfo;
        EXPECT_FALSE(
            handle->SetChecksumData("tx", std::to_string(i), json::Time::Now(), kind, address));
        // The answer is not checked; the call mixes reads in among the writes of the other
        // threads.
        handle->ValidateChange("tx", "x", kind, address);
      }
    });
  }
  for (auto& t : tasks) t.join();
  for (int t = 0; t < kTasks; ++t) {
    const std::string address = "10.0.0." + std::to_string(t);
    // The last of the 20 rounds is i = 19, which is odd, so services must hold "19". The last even
    // round leaves "18" for the host info.
    EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumServices, address)->Value,
              std::to_string(kRounds - 1));
    EXPECT_EQ(s.handle->GetChecksumData("tx", kChecksumHostInfo, address)->Value,
              std::to_string(kRounds - 2));
  }
}

}  // namespace
}  // namespace vmwp::checksum
