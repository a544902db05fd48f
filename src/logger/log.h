// The logging interface every part of the plugin writes through.
//
//   log->Info(txid, "connected to %s", host);
//   log->Error(txid, "DataNotRetrivedErr", "Error while reading config: %v", err);
//
// Formats are Go-style (runtime::Sprintf). The source location of the call
// is captured by Format's constructor at the call site, so the templates
// here stay thin: they filter, format and hand a finished Entry to the
// virtual core.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contextutil/context_data.h"
#include "logger/entry.h"
#include "logger/level.h"
#include "logger/writer.h"
#include "runtime/error.h"
#include "runtime/sprintf.h"

namespace vmwp::logger {

// A format text and where it was written. Converting a string to a Format
// records the caller's location, so a helper that logs on behalf of its
// caller takes a Format parameter and passes it on: the entry then names
// the helper's caller.
struct Format {
  template <class S>
  requires std::convertible_to<const S&, std::string_view> Format(
      const S& format,  // NOLINT(google-explicit-constructor)
      std::source_location where = std::source_location::current())
      : text(format), location(where) {}

  std::string_view text;
  std::source_location location;
};

// What With may add to a copy of a logger.
struct Option {
  std::optional<std::pair<std::string, std::string>> data;
  std::optional<contextutil::Data> identity;
};
// One extra key and value for every entry of the copy (JSON form).
Option WithData(std::string key, std::string value);
// The identity that fills "Resource" in the copy's entries.
Option WithIdentity(contextutil::Data identity);

// The transaction identifier of a line that belongs to no request.
inline constexpr std::string_view kNoTxid = "";

class Log {
 public:
  virtual ~Log() = default;

  template <class... A>
  void Trace(std::string_view txid, Format f, const A&... a) {
    Emit(kTrace, txid, nullptr, nullptr, f, a...);
  }
  template <class... A>
  void Debug(std::string_view txid, Format f, const A&... a) {
    Emit(kDebug, txid, nullptr, nullptr, f, a...);
  }
  template <class... A>
  void Info(std::string_view txid, Format f, const A&... a) {
    Emit(kInfo, txid, nullptr, nullptr, f, a...);
  }
  template <class... A>
  void Warn(std::string_view txid, Format f, const A&... a) {
    Emit(kWarn, txid, nullptr, nullptr, f, a...);
  }
  // The message is the code, a blank and the formatted text (an empty code
  // leaves the leading blank, so columns stay where readers expect them).
  template <class... A>
  void Error(std::string_view txid, std::string_view code, Format f, const A&... a) {
    Emit(kError, txid, &code, nullptr, f, a...);
  }
  // Only writes; ending the process is the caller's decision.
  template <class... A>
  void Fatal(std::string_view txid, std::string_view code, Format f, const A&... a) {
    Emit(kFatal, txid, &code, nullptr, f, a...);
  }

  // The C forms take the identity of the work in place of the transaction
  // id; its TransactionID is the entry's transaction id.
  template <class... A>
  void TraceC(const contextutil::Data& id, Format f, const A&... a) {
    Emit(kTrace, id.TransactionID, nullptr, &id, f, a...);
  }
  template <class... A>
  void DebugC(const contextutil::Data& id, Format f, const A&... a) {
    Emit(kDebug, id.TransactionID, nullptr, &id, f, a...);
  }
  template <class... A>
  void InfoC(const contextutil::Data& id, Format f, const A&... a) {
    Emit(kInfo, id.TransactionID, nullptr, &id, f, a...);
  }
  template <class... A>
  void WarnC(const contextutil::Data& id, Format f, const A&... a) {
    Emit(kWarn, id.TransactionID, nullptr, &id, f, a...);
  }
  template <class... A>
  void ErrorC(const contextutil::Data& id, std::string_view code, Format f, const A&... a) {
    Emit(kError, id.TransactionID, &code, &id, f, a...);
  }
  template <class... A>
  void FatalC(const contextutil::Data& id, std::string_view code, Format f, const A&... a) {
    Emit(kFatal, id.TransactionID, &code, &id, f, a...);
  }

  // The WithLevel forms keep the call shape of code that names how many
  // call levels to skip. The location already travels in the Format (see
  // there), so the number has nothing left to do.
  template <class... A>
  void TraceWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) {
    Emit(kTrace, txid, nullptr, nullptr, f, a...);
  }
  template <class... A>
  void DebugWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) {
    Emit(kDebug, txid, nullptr, nullptr, f, a...);
  }
  template <class... A>
  void InfoWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) {
    Emit(kInfo, txid, nullptr, nullptr, f, a...);
  }
  template <class... A>
  void WarnWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) {
    Emit(kWarn, txid, nullptr, nullptr, f, a...);
  }
  template <class... A>
  void ErrorWithLevel(std::string_view txid, int /*skip*/, std::string_view code, Format f,
                      const A&... a) {
    Emit(kError, txid, &code, nullptr, f, a...);
  }
  template <class... A>
  void FatalWithLevel(std::string_view txid, int /*skip*/, std::string_view code, Format f,
                      const A&... a) {
    Emit(kFatal, txid, &code, nullptr, f, a...);
  }

  // Writes a prepared event (JSON form; the text form writes its message).
  virtual void LogEvent(const contextutil::Data& identity, const Event& event,
                        std::source_location where = std::source_location::current()) = 0;

  // The configured level; INFO when never set.
  virtual logger::LogLevel LogLevel() const = 0;
  virtual std::shared_ptr<Writer> GetWriter() const = 0;
  // Replaces the output; the previous stream is closed.
  virtual void SetWriter(std::shared_ptr<Writer> writer) = 0;
  virtual runtime::Error Sync() = 0;
  // A copy with the options applied; it shares output and settings with
  // this logger.
  virtual std::shared_ptr<Log> With(const std::vector<Option>& options) const = 0;

  // The core behind the templates.
  virtual bool Enabled(logger::LogLevel level) const = 0;
  virtual void Write(const Entry& entry) = 0;

 private:
  template <class... A>
  void Emit(logger::LogLevel level, std::string_view txid, const std::string_view* code,
            const contextutil::Data* identity, const Format& f, const A&... a) {
    if (!Enabled(level)) return;
    std::string message;
    if (code != nullptr) {
      message.reserve(code->size() + 1 + f.text.size());
      message.append(*code).append(1, ' ');
    }
    message += runtime::Sprintf(f.text, a...);
    Write(Entry{level, txid, f.location, message, identity});
  }
};

}  // namespace vmwp::logger
