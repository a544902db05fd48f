// The record file: one JSON object per line for every message the stand-in
// received, written whole and flushed, so a reader polling the file never
// sees half a line.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include <httplib.h>

#include "runtime/error.h"

namespace vmwp::tools {

class Recorder {
 public:
  // Appends to `path`, creating it with mode 0600.
  static runtime::Result<std::unique_ptr<Recorder>> Open(const std::string& path);
  ~Recorder();

  // {"time","method","path","status","headers":{name: value},"body"|"bodyText"}.
  // A body that parses as JSON is stored as "body"; any other non-empty body
  // as the text "bodyText"; an empty body as neither. Repeated headers are
  // joined with ", ".
  void Record(const httplib::Request& req, int status);

 private:
  explicit Recorder(std::FILE* file) : file_(file) {}
  std::mutex mu_;
  std::FILE* file_;
};

}  // namespace vmwp::tools
