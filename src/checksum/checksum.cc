#include "checksum/checksum.h"

#include <openssl/evp.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "clar/service_init.h"
#include "config/checksum_file.h"
#include "logger/registry.h"

namespace vmwp::checksum {

namespace {

using model::BroadCaster;
using model::ChecksumConfig;

// Every handle's read-modify-write cycles go through this one lock: the
// handles share a file, so two overlapping updates would otherwise each
// write back what they read and drop the other's entry.
std::mutex& StoreLock() {
  // One mutex for the process, built on first use; the language makes that first construction safe
  // between threads.
  static std::mutex m;
  return m;
}

// The entry of `kind` in `rec`, or nullptr for a kind the store does not
// keep.
std::optional<ChecksumConfig>* EntryOf(BroadCaster& rec, std::string_view kind) {
  // The result points into `rec`, so a caller can read the entry or assign through it, but only
  // while the record is alive.
  if (kind == model::kChecksumServices) return &rec.Service;
  if (kind == model::kChecksumDatastore) return &rec.Datastore;
  if (kind == model::kChecksumEvent) return &rec.Event;
  if (kind == model::kChecksumHostInfo) return &rec.HostInfo;
  return nullptr;
}

ChecksumConfig StoredEntry(const std::shared_ptr<BroadCaster>& rec, std::string_view kind) {
  // A host can be in the map with a null record: NewRecord gives null for a kind that is not kept,
  // and that null is stored under the address.
  if (!rec) return {};
  std::optional<ChecksumConfig>* e = EntryOf(*rec, kind);
  return e != nullptr && *e ? **e : ChecksumConfig{};
}

// The record a host gets when it first enters the file: only the kind's
// entry, or null for a kind the store does not keep.
std::shared_ptr<BroadCaster> NewRecord(const std::string& checksum, const json::Time& time,
                                       std::string_view kind) {
  auto rec = std::make_shared<BroadCaster>();
  std::optional<ChecksumConfig>* e = EntryOf(*rec, kind);
  if (e == nullptr) return nullptr;
  *e = ChecksumConfig{time, checksum};
  return rec;
}

// Whole seconds since 1970 of `t`, the zero time included.
int64_t UnixSeconds(const json::Time& t) {
  // 0001-01-01T00:00:00Z.
  constexpr int64_t kZeroTimeSeconds = -62135596800;
  // Without a stored time the expiry lies far in the past, so such an entry counts as expired
  // whenever no interval is added.
  if (t.IsZero()) return kZeroTimeSeconds;
  // Floor rounds towards the past also before 1970: half a second before the epoch gives -1, where
  // a plain cast would give 0.
  return std::chrono::floor<std::chrono::seconds>(t.Point().time_since_epoch()).count();
}

class checkSumMD5Handler final : public ChecksumServ {
 public:
  checkSumMD5Handler(std::shared_ptr<model::CfgService> cfgService,
                     std::shared_ptr<logger::Log> log, std::shared_ptr<config::CfgSrv> cgfSrv)
      : cfgService_(std::move(cfgService)), log_(std::move(log)), cgfSrv_(std::move(cgfSrv)) {}

  runtime::Result<ChecksumConfig> GetChecksumData(const std::string& tx, std::string_view kind,
                                                  const std::string& address) override {
    std::lock_guard lock(StoreLock());
    runtime::Result<model::ChecksumMap> m = cfgService_->GetCheckSumConfig();
    if (!m.ok()) {
      log_->Error(tx, "FileParseError",
                  "Got error from GetCheckSumConfig method, while calling GetChecksumData method, "
                  "the error is %v",
                  m.error());
      return m.error();
    }
    auto it = m->find(address);
    if (it == m->end()) return ChecksumConfig{};
    return StoredEntry(it->second, kind);
  }

  runtime::Result<std::string> GetMD5OnData(const model::Payload& data) override {
    if (data.error) return data.error;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // EVP_Digest returns 1 on success and sets `len` to the digest's size, 16 bytes for MD5, which
    // gives 32 digits below.
    if (EVP_Digest(data.json.data(), data.json.size(), digest, &len, EVP_md5(), nullptr) != 1) {
      return runtime::Error::New("md5 digest failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * len);
    for (unsigned int i = 0; i < len; ++i) {
      // High half first, so that the byte 0x3f becomes "3f".
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 0xf];
    }
    return out;
  }

  runtime::Error SetChecksumData(const std::string& tx, const std::string& checksum,
                                 const json::Time& time, std::string_view kind,
                                 const std::string& address) override {
    // Declared before the locked block because the turn is needed after the lock is gone; the 0 is
    // only there until Stage assigns the real one.
    runtime::Result<std::uint64_t> turn = std::uint64_t{0};
    {
      std::lock_guard lock(StoreLock());
      runtime::Result<model::ChecksumMap> m = cfgService_->GetCheckSumConfig();
      if (!m.ok()) {
        log_->Error(tx, "FileParseError",
                    "Got error from GetCheckSumConfig method, while calling SetChecksumData "
                    "method, the error is %v",
                    m.error());
        // Calls the private `clear`, not ClearChecksumFile: the lock is already held here, and
        // locking a std::mutex twice in one thread is undefined behaviour. This path also writes
        // the file while holding the lock.
        return clear(checksum, time, kind, address);
      }
      model::ChecksumMap& hosts = m.value();
      auto it = hosts.find(address);
      if (it == hosts.end()) {
        // For a kind that is not kept this adds the address with a null record.
        hosts[address] = NewRecord(checksum, time, kind);
      } else {
        // A null record left by an earlier update gets an empty one first, since EntryOf needs an
        // object to point into.
        if (!it->second) it->second = std::make_shared<BroadCaster>();
        if (std::optional<ChecksumConfig>* e = EntryOf(*it->second, kind)) {
          *e = ChecksumConfig{time, checksum};
        }
      }
      // Has to happen under the same lock as the read above: the next reader then starts from the
      // staged map, even though it may not be on disk yet.
      turn = cfgService_->Stage(hosts);
    }
    // Written outside the lock: the updates of the hosts that finish while
    // one write is under way share the next one.
    if (!turn.ok()) return turn.error();
    // Succeeds once the file holds this turn or a later one, so the write may have been done by
    // another caller.
    return cfgService_->Flush(*turn);
  }

  bool ValidateChange(const std::string& tx, const std::string& checksum, std::string_view kind,
                      const std::string& address) override {
    // What is on disk, not what was staged: an update that could not be
    // written is sent again rather than taken for stored.
    runtime::Result<std::shared_ptr<const model::ChecksumMap>> stored = [&] {
      std::lock_guard lock(StoreLock());
      return cfgService_->GetStoredChecksumConfig();
    }();
    if (!stored.ok()) {
      log_->Error(tx, "FileParseError",
                  "Got error from GetCheckSumConfig method, while calling ValidateChange method, "
                  "the error is %v",
                  stored.error());
      return true;
    }
    const model::ChecksumMap& m = **stored;
    auto it = m.find(address);
    if (it == m.end() || StoredEntry(it->second, kind).Value != checksum) {
      log_->Debug(tx, "Change detected true for monitoring group type: %s and ipAddress: %s", kind,
                  address);
      return true;
    }
    if (snapshotExpired(it->second, kind)) {
      log_->Debug(tx,
                  "Snapshot Expired detected true for monitoring group type: %s and ipAddress: %s",
                  kind, address);
      return true;
    }
    return false;
  }

  runtime::Error ClearChecksumFile(const std::string& checksum, const json::Time& time,
                                   std::string_view kind, const std::string& address) override {
    std::lock_guard lock(StoreLock());
    // Takes the lock and leaves the work to `clear`, which expects its caller to hold it.
    return clear(checksum, time, kind, address);
  }

 private:
  runtime::Error clear(const std::string& checksum, const json::Time& time, std::string_view kind,
                       const std::string& address) {
    model::ChecksumMap m;
    // The map starts empty, so every other host and every other kind of this host is dropped from
    // the store.
    m[address] = NewRecord(checksum, time, kind);
    return cfgService_->SetChecksumConfig(m);
  }

  // Only the kinds that are checked for change have a snapshot interval;
  // every other case counts from the zero time with no interval.
  bool snapshotExpired(const std::shared_ptr<BroadCaster>& rec, std::string_view kind) const {
    json::Time last;
    int64_t interval = 0;
    std::shared_ptr<const config::Config> cfg = cgfSrv_ ? cgfSrv_->Get() : nullptr;
    auto pick = [&](const std::optional<ChecksumConfig>& e, int64_t seconds) {
      if (!e) return;
      last = e->LastSnapshotSentAt;
      interval = cfg ? seconds : 0;
    };
    if (rec) {
      const config::BrokerName none;
      const config::BrokerName& s = cfg ? cfg->SnapshotInterval : none;
      if (kind == model::kChecksumHostInfo) pick(rec->HostInfo, s.HostInfo);
      if (kind == model::kChecksumServices) pick(rec->Service, s.Service);
      if (kind == model::kChecksumDatastore) pick(rec->Datastore, s.Datastore);
    }
    int64_t sent = UnixSeconds(last);
    int64_t present = UnixSeconds(json::Time::Now());
    // A send stamped in the future (written before the clock was set back)
    // says nothing of when the next is due: it counts as expired.
    return present > sent + interval || sent > present;
  }

  std::shared_ptr<model::CfgService> cfgService_;
  std::shared_ptr<logger::Log> log_;
  std::shared_ptr<config::CfgSrv> cgfSrv_;
};

}  // namespace

std::shared_ptr<ChecksumServ> NewHandler(std::shared_ptr<model::CfgService> cfgService,
                                         std::shared_ptr<logger::Log> log,
                                         std::shared_ptr<config::CfgSrv> cfgSrv) {
  return std::make_shared<checkSumMD5Handler>(std::move(cfgService), std::move(log),
                                              std::move(cfgSrv));
}

std::shared_ptr<ChecksumServ> GetHandler() {
  // The process-wide holder itself (never destroyed, so not owned here):
  // a reload's snapshot intervals count from the next record checked.
  std::shared_ptr<config::CfgSrv> holder(std::shared_ptr<void>(), &config::Holder());
  // The path is passed as a function, not a value, so a handle made before SetupOsArgs still finds
  // the path settled later.
  return NewHandler(config::NewCfgService([] {
                      return clar::ServiceInitFactoryImpl::GetServiceInit().GetConfigPath();
                    }),
                    logger::Get(), holder);
}

}  // namespace vmwp::checksum
