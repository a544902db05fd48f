// The output stream of a logger. A logger hands each finished entry to
// Write in one call, so an implementation that writes it with one system
// call (or under its own lock) keeps concurrent entries from interleaving.
#pragma once

#include <memory>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::logger {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual runtime::Error Write(std::string_view data) = 0;
  // Pushes buffered data towards its destination.
  virtual runtime::Error Sync() { return {}; }
  // Releases the stream; later writes fail. Idempotent.
  virtual runtime::Error Close() { return {}; }
};

// Standard output or standard error: one write(2) per entry, never closed
// (the process owns those descriptors, not the logger).
std::shared_ptr<Writer> StdoutWriter();
std::shared_ptr<Writer> StderrWriter();
// Drops everything.
std::shared_ptr<Writer> DiscardWriter();

}  // namespace vmwp::logger
