// A logger of its own, at DEBUG, whose text a test can read back.
#pragma once

#include <memory>
#include <string>

#include "logger/capture_writer.h"
#include "logger/registry.h"

namespace vmwp::logger::testing {

struct CapturedLog {
  std::shared_ptr<logger::Log> log;
  std::shared_ptr<CaptureWriter> out;

  std::string Text() const {
    std::string all;
    for (const auto& w : out->Writes()) all += w;
    return all;
  }
  bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
  // How many lines hold `part`.
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& w : out->Writes()) n += w.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

inline CapturedLog CaptureLog(const std::string& name) {
  logger::Config c;
  c.Name = name;
  c.Destination = logger::kDiscard;
  c.LogLevel = logger::kDebug;
  CapturedLog captured{logger::Update(c).log, std::make_shared<CaptureWriter>()};
  captured.log->SetWriter(captured.out);
  return captured;
}

}  // namespace vmwp::logger::testing
