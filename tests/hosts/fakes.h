// Test doubles for the peers of the hosts service: vSphere clients and the
// service that opens them, the agent core, the web function with its
// decipher step, the registration services, a clock that shortens waits and
// a logger whose lines can be read back. The service itself is always real.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/client.h"
#include "hosts/clock.h"
#include "json/record.h"
#include "json/value.h"
#include "logger/logger.h"
#include "logger/writer.h"
#include "model/host.h"
#include "registration/registration.h"
#include "runtime/sprintf.h"
#include "support/eventually.h"
#include "vmware/endpoint.h"
#include "vmware/new_client.h"
#include "webfunction/web_function_service.h"

namespace vmwp::hosts::testing {

using testsupport::Eventually;

// `RegID` and `GUID` are derived from the UUID, so "u1" gives "reg-u1" and "guid-u1". They read
// `h.UUID`, because `uuid` has been moved from by then. `VCenterIP` stays unset, so a FakeClient
// of this host acts as a direct one until the test fills it in.
inline model::Host MakeHost(std::string uuid, std::string address, std::string keyName = "") {
  model::Host h;
  h.UUID = std::move(uuid);
  h.Address = std::move(address);
  h.RegID = "reg-" + h.UUID;
  h.GUID = "guid-" + h.UUID;
  h.Username = "root";
  h.Password = "secret";
  h.KeyName = std::move(keyName);
  return h;
}

// What the simulated endpoints answer, by address.
class Fleet {
 public:
  // The state is reported only by a check that succeeds. A state such as "poweredOff" set here
  // does not turn the check into an error.
  void SetState(const std::string& address, std::string state) {
    std::lock_guard lock(mu_);
    state_[address] = std::move(state);
  }
  // The next `n` health checks of `address` fail.
  void FailChecks(const std::string& address, int n) {
    std::lock_guard lock(mu_);
    // Replaces what is left of an earlier count rather than adding to it. Health counts it down,
    // so after a call with 2 the third check succeeds again, and a call with 0 ends the failures
    // at once.
    failures_[address] = n;
  }
  // Lasts until called again with false, unlike the counted failures of FailChecks. Checks made
  // while the address is down still use up that count.
  void SetUnreachable(const std::string& address, bool down) {
    std::lock_guard lock(mu_);
    if (down) {
      down_.insert(address);
    } else {
      down_.erase(address);
    }
  }
  // Concerns only the opening of new clients. Those already open keep working, and health checks
  // do not look at it.
  void SetCannotConnect(const std::string& address) {
    std::lock_guard lock(mu_);
    refused_.insert(address);
  }
  // Opening a client of `address` waits until Release.
  void Hold(const std::string& address) {
    std::lock_guard lock(mu_);
    held_.insert(address);
  }
  void Release(const std::string& address) {
    {
      std::lock_guard lock(mu_);
      held_.erase(address);
    }
    // Opens and hung checks of every address wait on this one condition variable, so all must be
    // woken. Waking a single waiter could pick one whose own condition still holds, which would
    // sleep on while the released one was never told.
    released_.notify_all();
  }
  // Returns at once for an address that is not held. There is no time limit, so a test must
  // Release what it holds before it waits for its tasks to end. The mutex is given up during the
  // wait, which lets other fleet calls go on.
  void WaitWhileHeld(const std::string& address) {
    std::unique_lock lock(mu_);
    released_.wait(lock, [&] { return !held_.contains(address); });
  }
  void SetCanConnect(const std::string& address) {
    std::lock_guard lock(mu_);
    refused_.erase(address);
  }
  bool CannotConnect(const std::string& address) {
    std::lock_guard lock(mu_);
    return refused_.contains(address);
  }
  // Stays in force for the life of the fleet; no call takes it back.
  void SetMappingFails(const std::string& address) {
    std::lock_guard lock(mu_);
    noMapping_.insert(address);
  }
  bool MappingFails(const std::string& address) {
    std::lock_guard lock(mu_);
    return noMapping_.contains(address);
  }
  // The health checks of `address` hang until ReleaseChecks or until
  // `limit` passed, when they fail as a probe that timed out.
  void HangChecks(const std::string& address, std::chrono::milliseconds limit) {
    std::lock_guard lock(mu_);
    // A new limit counts only for checks that start later, since a check already hanging works
    // with its own copy.
    hung_[address] = limit;
  }
  // A released check does not simply succeed: it goes on to the ordinary outcome, so it still
  // fails if the address is down or has counted failures left.
  void ReleaseChecks(const std::string& address) {
    {
      std::lock_guard lock(mu_);
      hung_.erase(address);
    }
    released_.notify_all();
  }
  // How many health checks are hanging right now.
  int Hanging() {
    // Lets a test wait until a check has really begun to hang before it acts on it.
    std::lock_guard lock(mu_);
    return hanging_;
  }
  // Decides in a fixed order: first a hang, then down or counted failures, then the set state. The
  // mutex is held throughout except while hanging, so setters can change the outcome of a check
  // that is still waiting.
  vmware::HealthResult Health(const std::string& address) {
    std::unique_lock lock(mu_);
    vmware::HealthResult r;
    r.status.Address = address;
    if (auto hung = hung_.find(address); hung != hung_.end()) {
      // Copied out because ReleaseChecks may erase the map entry while the wait has given up the
      // mutex, which would leave `hung` dangling.
      const std::chrono::milliseconds limit = hung->second;
      ++hanging_;
      const bool released =
          released_.wait_for(lock, limit, [&] { return !hung_.contains(address); });
      // The wait has taken the mutex again by the time it returns, whether by release or timeout,
      // so the counter changes under the lock on both sides.
      --hanging_;
      if (!released) {
        // A timed-out check counts as made, but leaves the failures asked for by FailChecks
        // untouched.
        ++checks_;
        r.status.State = "poweredOff";
        r.error = runtime::Error::New("dial tcp " + address + ":443: i/o timeout");
        r.status.Error = r.error.Text();
        return r;
      }
    }
    ++checks_;
    if (down_.contains(address) || failures_[address] > 0) {
      // The test for a positive count keeps an address that is merely down from driving it below
      // zero.
      if (failures_[address] > 0) --failures_[address];
      r.status.State = "poweredOff";
      r.error = runtime::Error::New("dial tcp " + address + ":443: connection refused");
      r.status.Error = r.error.Text();
      return r;
    }
    auto it = state_.find(address);
    // Looked up with `find`, so an address without a set state answers "poweredOn" instead of an
    // empty state.
    r.status.State = it == state_.end() ? std::string("poweredOn") : it->second;
    return r;
  }
  // Total over all addresses. A hanging check is counted only once it ends, so Hanging and this
  // never count the same check at the same time.
  int Checks() {
    std::lock_guard lock(mu_);
    return checks_;
  }

 private:
  // Guards every field below and is the mutex that waits on `released_` give up.
  std::mutex mu_;
  std::map<std::string, std::string> state_;
  std::map<std::string, int> failures_;
  std::set<std::string> down_;
  std::set<std::string> refused_;
  std::set<std::string> held_;
  std::map<std::string, std::chrono::milliseconds> hung_;
  int hanging_ = 0;
  std::condition_variable released_;
  std::set<std::string> noMapping_;
  int checks_ = 0;
};

// Keeps a copy of the host but shares the fleet, so a change made to the fleet reaches clients
// that are already open.
class FakeClient final : public vmware::Client {
 public:
  FakeClient(std::shared_ptr<Fleet> fleet, model::Host host)
      : fleet_(std::move(fleet)), host_(std::move(host)) {}

  runtime::Result<resourceModel::vmware::Server> BuildHostGuestMapping() const override {
    if (fleet_->MappingFails(host_.Address)) return runtime::Error::New("no view");
    resourceModel::vmware::Server s;
    s.UUID = host_.UUID;
    s.Address = host_.Address;
    return s;
  }
  // No session stands behind a fake client; callers get null and must not dereference it.
  std::shared_ptr<vim::Session> GOVClient() const override { return nullptr; }
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostInfo(
      const std::vector<std::string>&, const std::vector<std::string>&) const override {
    return std::vector<vim::types::HostSystem>{};
  }
  runtime::Result<std::vector<resourceModel::vmware::VirtualMachine>> GetVirtualMachines(
      const std::optional<vim::ManagedObjectReference>&) const override {
    return std::vector<resourceModel::vmware::VirtualMachine>{};
  }
  // Asks by the host's own address even when it is managed by a vCenter, so hosts of one vCenter
  // can be given different health.
  vmware::HealthResult Health() const override { return fleet_->Health(host_.Address); }
  std::string Host() const override {
    return host_.VCenterIP.empty() ? host_.Address : host_.VCenterIP;
  }
  bool IsVC() const override { return !host_.VCenterIP.empty(); }
  // Draws on the same failure count and check total as Health, but for the address passed in, not
  // that of the client's host.
  vmware::HealthResult VCManagedHostHealth(const std::string& address) const override {
    return fleet_->Health(address);
  }

  const model::Host& host() const { return host_; }

 private:
  std::shared_ptr<Fleet> fleet_;
  model::Host host_;
};

// Sessions that log in to nothing: each login and logout is counted, by
// endpoint address, with the thread that logged out.
class FakeSessions final : public vmware::SessionSource {
 public:
  runtime::Result<std::shared_ptr<vim::Session>> Login(const runtime::Context&,
                                                       const model::Host& as) const override {
    std::lock_guard lock(mu_);
    // Counted under the vCenter when there is one, so logins for two hosts of "vc" make
    // Logins("vc") 2 and leave the hosts' own addresses at 0.
    ++logins_[as.VCenterIP.empty() ? as.Address : as.VCenterIP];
    auto session = std::make_shared<vim::Session>(nullptr, "8.0");
    // Logout is handed only the session, so its object address is the key that leads back to the
    // endpoint. The map does not keep the session alive; a later session at the same object
    // address overwrites the entry.
    addresses_[session.get()] = as.VCenterIP.empty() ? as.Address : as.VCenterIP;
    return session;
  }
  // Holds for sessions already logged out as well; this source never reports one as expired.
  runtime::Result<bool> Active(const runtime::Context&, const vim::Session&) const override {
    return true;
  }
  runtime::Error Logout(const runtime::Context&, const vim::Session& session) const override {
    std::lock_guard lock(mu_);
    const std::string address = addresses_[&session];
    ++logouts_[address];
    // Keeps only the latest logout's thread for each address.
    logoutThreads_[address] = std::this_thread::get_id();
    return {};
  }

  int Logins(const std::string& address) const {
    std::lock_guard lock(mu_);
    auto it = logins_.find(address);
    return it == logins_.end() ? 0 : it->second;
  }
  int Logouts(const std::string& address) const {
    std::lock_guard lock(mu_);
    auto it = logouts_.find(address);
    return it == logouts_.end() ? 0 : it->second;
  }
  std::thread::id LogoutThread(const std::string& address) const {
    std::lock_guard lock(mu_);
    auto it = logoutThreads_.find(address);
    // A default id belongs to no running thread, so it cannot be mistaken for a real logout.
    return it == logoutThreads_.end() ? std::thread::id() : it->second;
  }

 private:
  mutable std::mutex mu_;
  mutable std::map<std::string, int> logins_;
  mutable std::map<std::string, int> logouts_;
  mutable std::map<std::string, std::thread::id> logoutThreads_;
  mutable std::map<const vim::Session*, std::string> addresses_;
};

// Opens FakeClients; remembers each one and the session-expiry queue.
class FakeClientService final : public vmware::NewClientService {
 public:
  explicit FakeClientService(std::shared_ptr<Fleet> fleet) : fleet_(std::move(fleet)) {}

  runtime::Result<std::shared_ptr<vmware::Client>> NewClient(
      const runtime::Context&, const model::Host& host,
      vmware::SessionExpiryQueue expiry) const override {
    // Waits before taking `mu_`; otherwise one held host would block opens of all others as well
    // as Opened and Expiry. The context is not consulted, so cancelling it does not end the hold.
    fleet_->WaitWhileHeld(host.Address);
    std::lock_guard lock(mu_);
    // Stored before the refusal check, so the queue is known even when the open fails. The latest
    // call wins.
    expiry_ = expiry;
    // Asked after the hold, so a test can hold an address, mark it refused, and have the waiting
    // open fail on release.
    if (fleet_->CannotConnect(host.Address)) {
      return runtime::Error::New("dial tcp " + host.Address + ":443: connection refused");
    }
    auto c = std::make_shared<FakeClient>(fleet_, host);
    opened_.push_back(c);
    return std::shared_ptr<vmware::Client>(c);
  }

  // Counts successful opens only; refused ones and those still held are not in it.
  int Opened() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(opened_.size());
  }
  std::optional<vmware::SessionExpiryQueue> Expiry() const {
    std::lock_guard lock(mu_);
    return expiry_;
  }

 private:
  std::shared_ptr<Fleet> fleet_;
  mutable std::mutex mu_;
  mutable std::vector<std::shared_ptr<FakeClient>> opened_;
  mutable std::optional<vmware::SessionExpiryQueue> expiry_;
};

// The agent core: records heartbeats and answers them with a set status.
class FakeAgent final : public agent::Client {
 public:
  struct Message {
    std::string txid;
    std::string path;
    std::string body;
    protocol::HeaderMap headers;
  };

  // Only changes the reply. A heartbeat answered with 500 is still recorded, whereas one sent
  // while unreachable is not.
  void SetStatus(int status) { status_.store(status); }
  void SetUnreachable(bool down) { down_.store(down); }
  std::vector<Message> Heartbeats() const {
    std::lock_guard lock(mu_);
    return heartbeats_;
  }

  void DataPersist(bool) override {}
  runtime::Result<protocol::Response> Send(std::string_view, std::string_view,
                                           std::string_view) override {
    return Unused();
  }
  runtime::Result<protocol::Response> SendHeartBeatToAgentCore(
      std::string_view txid, std::string_view path, const agent::Body& body,
      const protocol::HeaderMap& headers) override {
    if (down_.load()) return runtime::Error::New("dial unix /tmp/VmwareToCore: no such file");
    Message m{std::string(txid), std::string(path), "", headers};
    // Encoded before the lock is taken, and a body that fails to encode is returned as an error
    // without being recorded.
    if (runtime::Error err = body.EncodeTo(&m.body)) return err;
    {
      std::lock_guard lock(mu_);
      heartbeats_.push_back(std::move(m));
    }
    protocol::Response r;
    r.status = status_.load();
    return r;
  }
  runtime::Result<protocol::Response> SendJSON(std::string_view, std::string_view,
                                               const agent::Body&) override {
    return Unused();
  }
  runtime::Result<protocol::Response> SendJSONWithExtraHeader(std::string_view, std::string_view,
                                                              const agent::Body&,
                                                              const protocol::HeaderMap&) override {
    return Unused();
  }
  runtime::Result<protocol::Response> SendRequest(std::string_view, std::string_view,
                                                  const protocol::Request&) override {
    return Unused();
  }
  void SetUserAgent(std::string) override {}

 private:
  // Each unused call answers with an error rather than an empty success, so a caller that starts
  // to depend on one sees it fail.
  static runtime::Error Unused() { return runtime::Error::New("not used by the hosts service"); }

  mutable std::mutex mu_;
  std::vector<Message> heartbeats_;
  std::atomic<int> status_{200};
  std::atomic<bool> down_{false};
};

// The web function and decipher step: each fetch takes the next scripted
// answer (the last one repeats). An answer is a host list or an error; the
// list travels as JSON text through both steps, as the real ones do.
class FakeWebFunction final : public webfunction::WebFunctionService {
 public:
  using Answer = runtime::Result<std::vector<model::Host>>;

  // Drops whatever remained of the earlier script but does not reset Calls. An empty script makes
  // every fetch fail.
  void Script(std::vector<Answer> answers) {
    std::lock_guard lock(mu_);
    answers_.assign(answers.begin(), answers.end());
  }
  int Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  runtime::Result<std::string> GetHostsDetails(std::string_view, agent::Client&,
                                               const config::Config&) override {
    std::lock_guard lock(mu_);
    ++calls_;
    if (answers_.empty()) return runtime::Error::New("no answer scripted");
    // Copied, because the pop below destroys the element that `front` refers to.
    Answer a = answers_.front();
    // The last answer is never popped: a script of A and B yields A, B, B and so on.
    if (answers_.size() > 1) answers_.pop_front();
    if (!a.ok()) return a.error();
    std::string text;
    if (runtime::Error err = json::EncodeTo(&text, a.value())) return err;
    return text;
  }
  // Nothing is deciphered here; the payload is parsed as it is. Text that does not parse gives a
  // null document together with the parser's error.
  webfunction::DecryptResult DecryptData(std::string_view, std::string_view payload) override {
    auto doc = json::Document::Parse(payload);
    if (!doc.ok()) return {nullptr, doc.error()};
    return {std::make_shared<const json::Document>(std::move(doc).value()), {}};
  }

 private:
  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  int calls_ = 0;
};

// Records which UUIDs were registered and de-registered, call by call.
class FakeRegistration final : public registration::RegisterationFactory,
                               public registration::DeRegisterService {
 public:
  using Keys = std::vector<std::string>;

  void RegisterALLHost(std::string_view, const registration::HostMap& hosts, agent::Client&,
                       std::string_view) const override {
    std::lock_guard lock(mu_);
    // One entry per call, even for an empty map, so the size of the list tells how often this was
    // called.
    all_.push_back(KeysOf(hosts));
  }
  runtime::Error RegisterHost(std::string_view, const registration::HostMap& hosts, agent::Client&,
                              std::string_view path, std::string_view uuid) const override {
    std::lock_guard lock(mu_);
    auto it = hosts.find(std::string(uuid));
    // For "u1" and path "/p" this gives "u1@/p", or "u1!@/p" when the map has no entry for it or
    // the entry has no client.
    single_.push_back(std::string(uuid) + (it != hosts.end() && it->second.Client ? "" : "!") +
                      "@" + std::string(path));
    return {};
  }
  runtime::Error RegisterVCenter(std::string_view, std::string_view, std::string_view,
                                 agent::Client&, const vmware::Client&) const override {
    // Always fails and records nothing.
    return runtime::Error::New("Registeration of Vcenter is not done");
  }
  void DeRegisterHosts(std::string_view, const registration::HostMap& hosts,
                       agent::Client&) const override {
    std::lock_guard lock(mu_);
    removed_.push_back(KeysOf(hosts));
  }

  std::vector<Keys> RegisteredAll() const {
    std::lock_guard lock(mu_);
    return all_;
  }
  // "uuid@path", with a "!" after the UUID when the map lacked its client.
  std::vector<std::string> RegisteredOne() const {
    std::lock_guard lock(mu_);
    return single_;
  }
  std::vector<Keys> Deregistered() const {
    std::lock_guard lock(mu_);
    return removed_;
  }

 private:
  static Keys KeysOf(const registration::HostMap& hosts) {
    Keys k;
    for (const auto& [uuid, data] : hosts) k.push_back(uuid);
    return k;
  }

  mutable std::mutex mu_;
  mutable std::vector<Keys> all_;
  mutable std::vector<std::string> single_;
  mutable std::vector<Keys> removed_;
};

// Records every wait asked for and waits a `divisor`-th of it: the plugin's
// seconds become the test's milliseconds.
class RecordingClock final : public Clock {
 public:
  explicit RecordingClock(int64_t divisor = 1000) : divisor_(divisor) {}
  // Does not sleep itself: it notes the full wait and returns the shortened one for the caller to
  // use. With a divisor of 1000, 30 s becomes 30 ms; a divisor of 1 keeps real waits, and 0 is not
  // allowed. Integer division turns waits shorter than the divisor in nanoseconds into zero.
  std::chrono::nanoseconds Wait(std::chrono::nanoseconds d) override {
    std::lock_guard lock(mu_);
    waits_.push_back(d);
    return d / divisor_;
  }
  std::vector<std::chrono::nanoseconds> Waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  const int64_t divisor_;
  mutable std::mutex mu_;
  std::vector<std::chrono::nanoseconds> waits_;
};

// A logger at DEBUG whose lines the test reads back.
class CapturedLog {
 public:
  CapturedLog() {
    // Shared by all instances, so each capture in the process gets a logger name of its own:
    // "hosts-test-0", then "hosts-test-1".
    static std::atomic<int> next{0};
    logger::Config c;
    c.Name = "hosts-test-" + std::to_string(next++);
    c.ServiceName = "VMWARE-PLUGIN";
    c.Destination = logger::kDiscard;
    c.LogLevel = logger::kDebug;
    auto [log, err] = logger::Update(c);
    log_ = log;
    writer_ = std::make_shared<Writer>();
    // Takes the place of the discarding destination set above; lines are captured from here on.
    log_->SetWriter(writer_);
  }
  std::shared_ptr<logger::Log> log() const { return log_; }
  std::vector<std::string> Lines() const { return writer_->Lines(); }
  // Counts lines, not occurrences: a line that holds `part` twice adds one.
  int Count(std::string_view part) const {
    int n = 0;
    for (const auto& line : Lines()) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  // The lines containing `part`, in order.
  std::vector<std::string> With(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& line : Lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // Lines logged before the call count too, so to wait for a second occurrence pass 2 for `n`.
  // Returns false when the limit passes first.
  bool WaitFor(std::string_view part, int n = 1,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return Eventually([&] { return Count(part) >= n; }, limit);
  }

 private:
  class Writer final : public logger::Writer {
   public:
    runtime::Error Write(std::string_view data) override {
      std::lock_guard lock(mu_);
      // Copies the bytes, as the view need not outlive the call. Each Write becomes one entry,
      // which is what Lines, Count and With treat as a line.
      lines_.emplace_back(data);
      return {};
    }
    // Keeps the captured lines, so they can still be read after the logger closes its writer.
    runtime::Error Close() override { return {}; }
    std::vector<std::string> Lines() const {
      std::lock_guard lock(mu_);
      return lines_;
    }

   private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
  };

  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<Writer> writer_;
};

}  // namespace vmwp::hosts::testing
