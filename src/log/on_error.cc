#include "log/on_error.h"

#include <string>

#include "logger/registry.h"

namespace vmwp::log {

void OnError(const runtime::Error& err, std::source_location where) {
  if (!err) return;
  auto log = logger::Get();
  if (!log->Enabled(logger::kError)) return;
  // The text is the message as it is, not a format: an error text holding
  // a '%' must not be read as a placeholder. The empty code leaves the
  // leading blank every Error entry has.
  const std::string message = " " + err.Text();
  log->Write(logger::Entry{logger::kError, "", where, message, nullptr});
}

}  // namespace vmwp::log
