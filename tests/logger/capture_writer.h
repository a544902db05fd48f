// A Writer that keeps every write, for tests that look at exact lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logger/writer.h"

namespace vmwp::logger::testing {

class CaptureWriter final : public Writer {
 public:
  runtime::Error Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    writes_.emplace_back(data);
    return {};
  }
  runtime::Error Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    return {};
  }
  std::vector<std::string> Writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }
  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
  bool closed_ = false;
};

}  // namespace vmwp::logger::testing
