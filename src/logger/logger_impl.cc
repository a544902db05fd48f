/*
 * Turns log calls that pass the level filter into encoded lines and writes them to an output that
 * can be swapped while other threads log. Write and LogEvent both end in Emit, which fills in the
 * logger's own identity, then encodes and writes under the shared lock. Apply and SetWriter take
 * that lock exclusively to swap settings or output, and close the old stream after releasing it.
 * The level is checked without the lock, through an atomic that Apply keeps in step with the
 * settings.
 */
#include "logger/logger_impl.h"

#include <chrono>

#include "logger/json_encoder.h"
#include "logger/output.h"
#include "logger/process_info.h"
#include "logger/text_encoder.h"

namespace vmwp::logger {

Option WithData(std::string key, std::string value) {
  Option o;
  o.data = std::make_pair(std::move(key), std::move(value));
  return o;
}

Option WithIdentity(contextutil::Data identity) {
  Option o;
  o.identity = std::move(identity);
  return o;
}

std::shared_ptr<const LoggerImpl::State> LoggerImpl::MakeState(const Config& settings) {
  auto s = std::make_shared<State>();
  s->config = WithDefaults(settings);
  const Config& c = s->config;
  s->hostName = HostName().value_or(c.Filler);
  s->service = {c.ServiceName, c.ServiceVersion, c.ServiceOwner,      c.BuildNumber,
                c.CommitSHA,   c.BuildVersion,   c.CurrentEnvironment};
  s->json = c.LogFormat == kFormatJSON;
  return s;
}

runtime::Result<std::shared_ptr<LoggerImpl>> LoggerImpl::New(const Config& settings) {
  // The core starts with neither state nor writer, and Emit and Settings dereference them, so a
  // logger leaves here only after Apply has filled both.
  auto core = std::make_shared<Core>();
  std::shared_ptr<LoggerImpl> log(new LoggerImpl(std::move(core)));
  if (auto err = log->Apply(settings)) return err;
  return log;
}

runtime::Error LoggerImpl::Apply(const Config& settings) {
  auto state = MakeState(settings);
  auto writer = OpenOutput(state->config);
  if (!writer.ok()) return writer.error();
  std::shared_ptr<Writer> fresh = std::move(writer).value();
  std::shared_ptr<Writer> old;
  {
    std::unique_lock lock(core_->mu);
    old = std::exchange(core_->writer, fresh);
    core_->state = state;
    core_->levelOrder.store(state->config.LogLevel.Effective().order, std::memory_order_relaxed);
  }
  // The exclusive lock waited for entries in progress, and later ones use the new writer, so the
  // old one can close without holding anyone up. If both are the same writer, it must stay open.
  if (old && old != fresh) old->Close();
  return {};
}

Config LoggerImpl::Settings() const {
  std::shared_lock lock(core_->mu);
  return core_->state->config;
}

logger::LogLevel LoggerImpl::LogLevel() const {
  std::shared_lock lock(core_->mu);
  return core_->state->config.LogLevel.Effective();
}

std::shared_ptr<Writer> LoggerImpl::GetWriter() const {
  std::shared_lock lock(core_->mu);
  return core_->writer;
}

void LoggerImpl::SetWriter(std::shared_ptr<Writer> writer) {
  if (!writer) writer = DiscardWriter();
  std::shared_ptr<Writer> old;
  {
    std::unique_lock lock(core_->mu);
    old = std::exchange(core_->writer, writer);
  }
  if (old && old != writer) old->Close();
}

runtime::Error LoggerImpl::Sync() {
  return GetWriter()->Sync();
}

std::shared_ptr<Log> LoggerImpl::With(const std::vector<Option>& options) const {
  std::shared_ptr<LoggerImpl> copy(new LoggerImpl(core_));
  copy->data_ = data_;
  copy->identity_ = identity_;
  for (const Option& o : options) {
    // A later option replaces an earlier or inherited one of its kind: two WithData options leave
    // only the second pair.
    if (o.data) copy->data_ = o.data;
    if (o.identity) copy->identity_ = o.identity;
  }
  return copy;
}

bool LoggerImpl::Enabled(logger::LogLevel level) const {
  return core_->levelOrder.load(std::memory_order_relaxed) >= level.order;
}

void LoggerImpl::Write(const Entry& entry) {
  Event event;
  if (data_) event.Data.push_back(*data_);
  Emit(entry, event);
}

void LoggerImpl::LogEvent(const contextutil::Data& identity, const Event& event,
                          std::source_location where) {
  if (!Enabled(kInfo)) return;  // events count as information: OFF silences them too
  Entry entry{kInfo, identity.TransactionID, where, event.Message, &identity};
  Event e = event;
  if (data_) e.Data.push_back(*data_);
  Emit(entry, e);
}

void LoggerImpl::Emit(const Entry& in, const Event& event) {
  Entry entry = in;
  // An identity passed with the call wins over the logger's own, and a transaction id that is
  // already set is kept.
  if (entry.identity == nullptr && identity_) {
    entry.identity = &*identity_;
    if (entry.transactionID.empty()) entry.transactionID = identity_->TransactionID;
  }
  // Several entries can be here at once under the shared lock, so a writer must order its own
  // output, as RotatingFile does with its mutex.
  std::shared_lock lock(core_->mu);
  const State& state = *core_->state;
  const std::string line = state.json ? EncodeJSON(entry, event, state.hostName, state.service)
                                      : EncodeText(std::chrono::system_clock::now(), state.hostName,
                                                   state.service.Name, entry);
  // A logger has nowhere to report its own write failures.
  (void)core_->writer->Write(line);
}

}  // namespace vmwp::logger
