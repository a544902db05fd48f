/*
 * Turns the destination in the settings into an open writer: the stream destinations return at
 * once, and only the file branch can fail, with the file name added to the error.
 */
#include "logger/output.h"

#include "logger/rotating_file.h"

namespace vmwp::logger {

runtime::Result<std::shared_ptr<Writer>> OpenOutput(const Config& settings) {
  const Destination d = settings.Destination.Effective();
  if (d == kStdout) return StdoutWriter();
  if (d == kStderr) return StderrWriter();
  if (d == kDiscard) return DiscardWriter();
  auto file = RotatingFile::Open(RotatingFileOptions::FromLimits(
      settings.FileName, settings.MaxSize, settings.MaxBackups, settings.MaxAge));
  if (!file.ok()) return runtime::Wrap(file.error(), "cannot set up log file " + settings.FileName);
  return std::shared_ptr<Writer>(std::move(file).value());
}

}  // namespace vmwp::logger
