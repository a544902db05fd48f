/*
 * Turns each request into one JSON line and appends it to the file Open has opened. The line is
 * built before the lock is taken and the lock covers only write and flush, so lines from parallel
 * requests do not mix, but they may land slightly out of "time" order.
 */
#include "agent_core_stub/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

namespace vmwp::tools {
namespace {

// UTC with six fraction digits. The fraction is what remains above the whole second: 42
// microseconds past 12:00:05 ends in "12:00:05.000042Z", the zero padding keeping the places
// right.
std::string NowRFC3339() {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::floor<std::chrono::seconds>(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - secs).count();
  std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[32];
  std::snprintf(frac, sizeof frac, ".%06lldZ", static_cast<long long>(micros));
  return std::string(buf) + frac;
}

// cpp-httplib adds the peer's address under these names; they were not sent.
bool IsServerAdded(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace

runtime::Result<std::unique_ptr<Recorder>> Recorder::Open(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
  // counts only when the file is created; an existing one keeps its own.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return runtime::Error::New("open " + path + ": " + std::strerror(errno));
  std::FILE* file = ::fdopen(fd, "a");
  // fdopen takes the descriptor over only when it succeeds, so on failure it must be closed here.
  if (file == nullptr) {
    ::close(fd);
    return runtime::Error::New("fdopen " + path + ": " + std::strerror(errno));
  }
  return std::unique_ptr<Recorder>(new Recorder(file));
}

Recorder::~Recorder() {
  std::fclose(file_);
}

void Recorder::Record(const httplib::Request& req, int status) {
  nlohmann::ordered_json line;
  line["time"] = NowRFC3339();
  line["method"] = req.method;
  line["path"] = req.path;
  line["status"] = status;
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  for (const auto& [name, value] : req.headers) {
    if (IsServerAdded(name)) continue;
    if (headers.contains(name)) {
      headers[name] = headers[name].get<std::string>() + ", " + value;
    } else {
      headers[name] = value;
    }
  }
  line["headers"] = std::move(headers);
  if (!req.body.empty()) {
    auto parsed = nlohmann::ordered_json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
      line["bodyText"] = req.body;
    } else {
      line["body"] = std::move(parsed);
    }
  }
  // An indent of -1 keeps the object on one line, and `replace` swaps invalid UTF-8 for U+FFFD
  // where dump would otherwise throw.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mu_);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace vmwp::tools
